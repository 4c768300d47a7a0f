// Message boxes as modal GTK message dialogs (a nested loop, as MessageBox
// runs one).
#include <gtk/gtk.h>

#include "platform/win/loop.h"
#include "platform/win/msgbox.h"
#include "platform/win/surface.h"
#include "platform/win/window_internal.h"

namespace vxo::platform::detail {
namespace {

// Room in a title bar beside the caption: the window's icon, its close
// button and the window manager's margins.
constexpr int kTitleBarRoom = 96;

// A box is at least as wide as its caption needs in its title bar (bold, as
// window managers draw titles), so the caption is never cut.
void FitCaption(GtkWidget* dialog, const std::string& caption) {
  PangoLayout* layout = gtk_widget_create_pango_layout(dialog, caption.c_str());
  PangoFontDescription* font = pango_font_description_copy(pango_context_get_font_description(pango_layout_get_context(layout)));
  pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  int width = 0;
  pango_layout_get_pixel_size(layout, &width, nullptr);
  pango_font_description_free(font);
  g_object_unref(layout);
  gtk_widget_set_size_request(dialog, width + kTitleBarRoom, -1);
}

class GtkMessageBoxes final : public MessageBoxService {
 public:
  int Show(HWND owner, const std::string& text, const std::string& caption, UINT type) override {
    GtkWindow* parent = nullptr;
    bool ownerOnTop = false;
    // The owner's top level, when it is one of ours and on screen.
    for (auto r = Find(owner); r; r = Find(r->parent)) {
      if (r->kind == WindowKind::Child) continue;
      if (r->kind == WindowKind::TopLevel && r->widget && !r->neverMap && gtk_widget_get_mapped(r->widget)) {
        parent = GTK_WINDOW(r->widget);
        ownerOnTop = (r->exStyle & WS_EX_TOPMOST) != 0;
      }
      break;
    }
    GtkMessageType icon = GTK_MESSAGE_OTHER;
    switch (type & 0xF0) {
      case MB_ICONERROR: icon = GTK_MESSAGE_ERROR; break;
      case MB_ICONQUESTION: icon = GTK_MESSAGE_QUESTION; break;
      case MB_ICONWARNING: icon = GTK_MESSAGE_WARNING; break;
      case MB_ICONINFORMATION: icon = GTK_MESSAGE_INFO; break;
      default: break;
    }
    const UINT buttons = type & 0x0F;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               icon, GTK_BUTTONS_NONE, "%s", text.c_str());
    // The program's own words on its buttons, whatever the desktop's
    // language, in the system's order (the first is the default).
    if (buttons == MB_YESNO) {
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), "是", GTK_RESPONSE_YES, "否", GTK_RESPONSE_NO, nullptr);
    } else if (buttons == MB_OKCANCEL) {
      gtk_dialog_add_buttons(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK, "取消", GTK_RESPONSE_CANCEL, nullptr);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(dialog), "确定", GTK_RESPONSE_OK);
    }
    FitCaption(dialog, caption);
    // A box is not resized: its frame offers moving and closing only.
    g_signal_connect_after(dialog, "realize", G_CALLBACK(+[](GtkWidget* box, gpointer) {
                             if (GdkWindow* gdk = gtk_widget_get_window(box)) {
                               gdk_window_set_functions(gdk, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
                               gdk_window_set_decorations(
                                   gdk, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
                             }
                           }),
                           nullptr);
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(dialog), "VelmoraMessageBox", "VelmoraMessageBox");
    G_GNUC_END_IGNORE_DEPRECATIONS
    // The first button is the default, as with the system's boxes.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons == MB_YESNO ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
    // A box must not open behind a window that stays on top (the bar).
    if (!parent || ownerOnTop) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // In the middle of the screen, as the system's boxes are: centred on a
    // 25-pixel bar a box would cover the bar itself.
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    detail::Surfaces().PrepareMessageBox(GTK_WINDOW(dialog));
    // The program is quitting (an end request came while the box waited):
    // the box goes as if closed, so nothing holds the quit.
    const guint quitWatch = g_timeout_add(
        50,
        [](gpointer box) -> gboolean {
          if (!QuitRequested()) return G_SOURCE_CONTINUE;
          gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_DELETE_EVENT);
          return G_SOURCE_CONTINUE;
        },
        dialog);
    // Keys held for a window that was coming up belong to the box now.
    YieldKeyHold();
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    g_source_remove(quitWatch);
    gtk_widget_destroy(dialog);
    switch (response) {
      case GTK_RESPONSE_OK: return IDOK;
      case GTK_RESPONSE_YES: return IDYES;
      case GTK_RESPONSE_NO: return IDNO;
      case GTK_RESPONSE_CANCEL: return IDCANCEL;
      default: break;
    }
    // Closed without a button (Escape, the window's close button): Cancel
    // where there is one, No for a question, else OK.
    if (buttons == MB_OKCANCEL) return IDCANCEL;
    if (buttons == MB_YESNO) return IDNO;
    return IDOK;
  }
};

}  // namespace

void InstallGtkMessageBoxes() {
  static auto* boxes = new GtkMessageBoxes;  // outlives static destructors
  SetMessageBoxService(boxes);
}

}  // namespace vxo::platform::detail
