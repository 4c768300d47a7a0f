// A secondary page window as its owner's commands use it: window type "1"
// (login, friends, stocks) or "2" (the post and message dialog). TFunForm
// implements it on the desktop; the bar's unit tests with a fake.
//
// Header only, without a display.
#pragma once

#include <functional>
#include <string>

#include "browser/page_host.h"

namespace vxo::funfrm {

class SecondaryWindow {
 public:
  virtual ~SecondaryWindow() = default;
  // Visible and not minimised away: the window shows a page.
  virtual bool WindowShowing() const = 0;
  virtual int WindowClientWidth() const = 0;
  virtual int WindowClientHeight() const = 0;
  virtual void SetWindowClientWidth(int value) = 0;
  virtual void SetWindowClientHeight(int value) = 0;
  virtual void SetWindowCaption(const std::string& caption) = 0;
  virtual void SetWindowPosition(int left, int top) = 0;
  // The window was asked for a place under the bar, whose top edge is at
  // `barTop` (-1: it was not): when at its page's size it finds no room
  // there on the work area, it opens above the bar instead.
  virtual void SetWindowBarAbove(int barTop) { (void)barTop; }
  // Border style none: the login window shows without a frame.
  virtual void SetWindowBorderless() = 0;
  // Loads the page, waits for it, captions and sizes the window and shows it
  // in front. Commands of the page run inside this call.
  virtual void ShowPageInWindow(const std::string& path) = 0;
  // The window's browser host; null when it has none.
  virtual VXOLIB::PageHost* WindowPage() = 0;
  // Runs when the user closes the window (its page is still there).
  virtual void SetOnWindowClose(std::function<void()> handler) = 0;
};

}  // namespace vxo::funfrm
