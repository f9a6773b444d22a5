/*
 * Builds and runs a modal message box in the manner of the Windows one. RunMessageBox expands
 * tabs, wraps the text with WrapText measured in the message font, and sizes the window from its
 * widest line, its button row, its title and a minimum width. It then fills a MessageWindow with a
 * TextPanel and one BoxButton per answer, shows it with X11 hints, and loops on Fl::wait until the
 * window is hidden. Buttons, keys and the close box all end the box through MessageWindow::Choose,
 * which stores the answer and hides the window.
 */
#include "platform/fltk/message_box.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/layout.h"
#include "app/text_wrap.h"
#include "platform/fltk/desktop_scale.h"
#include "platform/fltk/layout_window.h"
#include "platform/fltk/x11_window.h"

namespace dat::fltk {
namespace {

// Pixel metrics of the box at 96 dpi; Metric gives them at the desktop's scale.
constexpr int kTextLeft = 12;        // and right
constexpr int kTextTop = 24;         // and bottom, inside the white panel
constexpr int kMaxTextWidth = 480;   // longer lines are broken at spaces
constexpr int kMinClientWidth = 180;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;
constexpr int kButtonGap = 8;
constexpr int kStripPadding = 11;    // around the buttons in the strip below the panel
constexpr int kTabColumns = 8;

// Every layout number below passes through this, so the whole box grows with the desktop's dots
// per inch.
int Metric(int pixels) { return ScaledPixels(pixels, DesktopDpi()); }

struct ButtonSpec {
  const char* label;
  char key;
  Answer answer;
};

// The buttons of a box; the first is the default.
using ButtonSet = std::vector<ButtonSpec>;

// Any value not listed, kOk included, falls through to a single OK button; a key of 0 means the
// button gets no shortcut.
ButtonSet ButtonsFor(Buttons buttons) {
  switch (buttons) {
    case Buttons::kYesNo:
      return {{"Yes", 'y', Answer::kYes}, {"No", 'n', Answer::kNo}};
    case Buttons::kRetryCancel:
      return {{"Retry", 'r', Answer::kRetry}, {"Cancel", 0, Answer::kCancel}};
    case Buttons::kYesNoCancel:
      return {{"Yes", 'y', Answer::kYes}, {"No", 'n', Answer::kNo}, {"Cancel", 0, Answer::kCancel}};
    case Buttons::kOk:
      break;
  }
  return {{"OK", 0, Answer::kOk}};
}

// Tabs become blanks up to the next tab stop.
std::string ExpandTabs(std::string_view text) {
  // The column counts characters, not bytes: "ab\tc" puts six blanks after "ab" to reach column 8,
  // and a tab already at column 8 adds a full eight, since the do-while always adds at least one
  // blank.
  std::string expanded;
  int column = 0;
  for (char c : text) {
    if (c == '\t') {
      do {
        expanded += ' ';
        ++column;
      } while (column % kTabColumns != 0);
      continue;
    }
    expanded += c;
    if (c == '\n') {
      column = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return expanded;
}

int PixelWidth(std::string_view text) {
  // Rounded up so that a fractional width never leaves the box a pixel too narrow; it measures in
  // the font that is current at the call.
  return static_cast<int>(std::ceil(fl_width(text.data(), static_cast<int>(text.size()))));
}

// The white panel that holds the text.
class TextPanel : public Fl_Widget {
 public:
  TextPanel(int x, int y, int w, int h, std::vector<std::string> lines)
      : Fl_Widget(x, y, w, h), lines_(std::move(lines)) {}

 protected:
  // The font is set on every draw because FLTK's font is shared drawing state that other widgets
  // change; the clip keeps an overlong line inside the panel.
  void draw() override {
    fl_rectf(x(), y(), w(), h(), FL_WHITE);
    const PixelFont font = MessageFont();
    fl_font(font.face, font.size);
    fl_color(FL_FOREGROUND_COLOR);
    fl_push_clip(x(), y(), w(), h());
    int top = y() + Metric(kTextTop);
    for (const std::string& line : lines_) {
      // fl_draw places text on its baseline, so the baseline is one line height down from the
      // line's top, less the descent.
      fl_draw(line.data(), static_cast<int>(line.size()), x() + Metric(kTextLeft),
              top + fl_height() - fl_descent());
      top += fl_height();
    }
    fl_pop_clip();
  }

 private:
  std::vector<std::string> lines_;
};

// A flat push button; the one with the focus (the default) has a blue edge.
class BoxButton : public Fl_Button {
 public:
  BoxButton(int x, int y, int w, int h, const char* text) : Fl_Button(x, y, w, h, text) {}

 protected:
  void draw() override {
    const bool focused = Fl::focus() == this;
    // The face turns light blue while the button is held down; the focused button's edge is blue
    // and drawn twice, two pixels thick.
    const Fl_Color face = value() ? fl_rgb_color(204, 228, 247) : fl_rgb_color(225, 225, 225);
    const Fl_Color edge = focused ? fl_rgb_color(0, 120, 215) : fl_rgb_color(173, 173, 173);
    fl_rectf(x(), y(), w(), h(), face);
    fl_color(edge);
    fl_rect(x(), y(), w(), h());
    if (focused) fl_rect(x() + 1, y() + 1, w() - 2, h() - 2);
    const PixelFont font = MessageFont();
    fl_font(font.face, font.size);
    fl_color(FL_FOREGROUND_COLOR);
    fl_draw(label(), x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
  }
};

// answer_ starts as the escape answer, so a window hidden without Choose still reports the answer
// of Escape.
class MessageWindow : public Fl_Double_Window {
 public:
  // `copied` is what Ctrl+C puts on the clipboard.
  MessageWindow(int w, int h, Answer escape, Answer default_answer, std::string copied)
      : Fl_Double_Window(w, h), answer_(escape), escape_(escape), default_(default_answer),
        copied_(std::move(copied)) {}

  void Add(BoxButton* button, Answer answer) {
    // Fl_Group::add makes the window own the button; the callback gets the window as its data and
    // looks the answer up by widget.
    add(button);
    buttons_.push_back({button, answer});
    button->callback(
        [](Fl_Widget* widget, void* data) {
          auto* window = static_cast<MessageWindow*>(data);
          window->Choose(window->AnswerOf(widget));
        },
        this);
  }

  void Choose(Answer answer) {
    answer_ = answer;
    hide();
  }
  Answer answer() const { return answer_; }
  Answer escape() const { return escape_; }
  // buttons_ must not be empty when this is called, since the fallback reads front(); ButtonsFor
  // always gives at least one button.
  BoxButton* default_button() const {
    for (const Entry& entry : buttons_) {
      if (entry.answer == default_) return entry.button;
    }
    return buttons_.front().button;
  }

  int handle(int event) override {
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
      const int key = Fl::event_key();
      if (key == FL_Enter || key == FL_KP_Enter) {
        // When the focus is not one of the buttons, AnswerOf falls back to the default answer.
        Choose(AnswerOf(Fl::focus()));
        return 1;
      }
      if (key == FL_Escape) {
        Choose(escape_);
        return 1;
      }
      if ((key == 'c' || key == FL_Insert) && (Fl::event_state() & FL_CTRL)) {
        // The last argument 1 puts the text on the clipboard rather than the primary selection.
        Fl::copy(copied_.data(), static_cast<int>(copied_.size()), 1);
        return 1;
      }
    }
    // Other keys go on to the window, where the buttons' y, n and r shortcuts are handled.
    return Fl_Double_Window::handle(event);
  }

 private:
  struct Entry {
    BoxButton* button;
    Answer answer;
  };

  // The answer of a button, or of the default one when `widget` is none of them.
  Answer AnswerOf(const Fl_Widget* widget) const {
    for (const Entry& entry : buttons_) {
      if (entry.button == widget) return entry.answer;
    }
    return default_;
  }

  std::vector<Entry> buttons_;
  Answer answer_;
  Answer escape_;
  Answer default_;
  std::string copied_;
};

// What Ctrl+C copies, laid out as the Windows message box lays it out: the caption, the text and
// the buttons' labels between dashed lines.
std::string CopiedText(std::string_view caption, std::string_view text, const ButtonSet& set) {
  // Each label is followed by three blanks: Yes and No give "Yes   No   " between the 27-dash
  // rules.
  const std::string rule(27, '-');
  std::string copied = rule + "\n" + std::string(caption) + "\n" + rule + "\n" + std::string(text) +
                       "\n" + rule + "\n";
  for (const ButtonSpec& spec : set) copied += std::string(spec.label) + "   ";
  return copied + "\n" + rule + "\n";
}

}  // namespace

Answer RunMessageBox(std::string_view text, std::string_view caption, Buttons buttons) {
  const ButtonSet set = ButtonsFor(buttons);
  const std::string title(caption);
  const PixelFont font = MessageFont();

  // The font must be current here, because WrapText's width function, PixelWidth and fl_height
  // below all measure in it.
  fl_font(font.face, font.size);
  const std::vector<std::string> lines =
      WrapText(ExpandTabs(text), Metric(kMaxTextWidth), [](std::string_view part) {
        return fl_width(part.data(), static_cast<int>(part.size()));
      });
  int text_width = 0;
  for (const std::string& line : lines) text_width = std::max(text_width, PixelWidth(line));
  const int count = static_cast<int>(set.size());
  // Three buttons at 96 dpi take 3 × 88 + 2 × 8 = 280 pixels, so the strip alone asks for a client
  // width of 280 + 2 × 11 = 302.
  const int buttons_width = count * Metric(kButtonWidth) + (count - 1) * Metric(kButtonGap);
  const int width =
      std::max({text_width + 2 * Metric(kTextLeft), buttons_width + 2 * Metric(kStripPadding),
                PixelWidth(title) + 2 * Metric(kTextLeft), Metric(kMinClientWidth)});
  // 24 pixels above and below the text, plus one font height per wrapped line.
  const int panel_height = 2 * Metric(kTextTop) + static_cast<int>(lines.size()) * fl_height();
  const int height = panel_height + 2 * Metric(kStripPadding) + Metric(kButtonHeight);

  // The window's constructor would otherwise join whatever group is open; end() straight after
  // stops later widgets from joining the window on their own, so they are added explicitly.
  Fl_Group::current(nullptr);
  MessageWindow window(width, height, DismissedAnswer(buttons), DefaultAnswer(buttons), CopiedText(title, text, set));
  window.end();
  window.copy_label(title.c_str());
  window.color(FL_BACKGROUND_COLOR);
  window.add(new TextPanel(0, 0, width, panel_height, lines));
  // The row is right-aligned: it starts one padding plus its own width in from the right edge.
  int x = width - Metric(kStripPadding) - buttons_width;
  for (const ButtonSpec& spec : set) {
    auto* button = new BoxButton(x, panel_height + Metric(kStripPadding), Metric(kButtonWidth),
                                 Metric(kButtonHeight), spec.label);
    if (spec.key) button->shortcut(spec.key);
    window.Add(button, spec.answer);
    x += Metric(kButtonWidth) + Metric(kButtonGap);
  }
  window.callback([](Fl_Widget* widget, void*) {
    // The close box answers like Escape.
    auto* box = static_cast<MessageWindow*>(widget);
    box->Choose(box->escape());
  });

  const ScreenBox place = CentredOn(ScreenArea(), width, height);
  window.position(place.x, place.y);
  window.set_modal();
  // The hints that need the X window come after show(), because those setters do nothing while the
  // window has none.
  PrepareWindowHints();
  window.show();
  SetDialogHints(window);
  SetWindowRole(window, "MessageBox");
  WaitUntilPainted(window);
  window.default_button()->take_focus();
  ActivateWindow(window);
  while (window.shown()) Fl::wait();
  return window.answer();
}

}  // namespace dat::fltk
