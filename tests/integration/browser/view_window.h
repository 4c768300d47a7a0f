// A WebView in a plain GTK window, for the view's own tests.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/webview/webview.h"

namespace vxo::testing {

constexpr int kViewLoadTimeoutMs = 30000;

struct ViewWindow {
  GtkWidget* window;
  vxo::webview::WebView view;
  explicit ViewWindow(vxo::webview::WebViewClient* client, int width = 400, int height = 300, int x = 0, int y = 0)
      : window(gtk_window_new(GTK_WINDOW_TOPLEVEL)), view(client) {
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_move(GTK_WINDOW(window), x, y);
    gtk_container_add(GTK_CONTAINER(window), view.widget());
    gtk_widget_show_all(window);
  }
  ~ViewWindow() {
    gtk_container_remove(GTK_CONTAINER(window), view.widget());
    gtk_widget_destroy(window);
  }
  ViewWindow(const ViewWindow&) = delete;
  ViewWindow& operator=(const ViewWindow&) = delete;
  // Navigates and waits until the document is complete.
  bool Load(const std::string& url) {
    view.Navigate(url);
    return vxo::webview::WebView::RunUntil(
        [&] { return view.readyState() == vxo::webview::ReadyState::Complete; }, kViewLoadTimeoutMs);
  }
};

}  // namespace vxo::testing
