// The few operations the window's handlers need of its controls. A toolkit's
// window, the console driver and the tests each supply them, so the same
// TForm1 logic runs in all three. The handlers call nothing else.
//
// Texts are 8-bit byte strings (never assumed to be UTF-8); an implementation
// shows them as best it can but hands back exactly the bytes it was given.
#pragma once

#include <cstdint>
#include <string>

namespace kvb {

// A pick-only drop-down list of texts (the data sets' paths).
class ListControl {
 public:
  virtual ~ListControl() = default;
  // Appends an entry at the end.
  virtual void AddEntry(const std::string& text) = 0;
  // Selects the entry at `index`. Raises no change event. An index that names
  // no entry (-1 included) leaves nothing selected.
  virtual void Select(std::int32_t index) = 0;
  // The index of the selected entry; -1 when nothing is selected.
  virtual std::int32_t SelectedIndex() const = 0;
  // The text of the entry at `index`; "" for an index that names no entry, -1 included.
  virtual std::string EntryText(std::int32_t index) const = 0;
};

// A multi-line, user-editable text box (the report).
class TextBoxControl {
 public:
  virtual ~TextBoxControl() = default;
  // Removes every line.
  virtual void Clear() = 0;
  // Appends one line at the end.
  virtual void AppendLine(const std::string& line) = 0;
  // Replaces the whole text by `text`.
  virtual void SetText(const std::string& text) = 0;
};

// A status bar showing one simple text (the measurements of the last run).
class StatusBarControl {
 public:
  virtual ~StatusBarControl() = default;
  virtual void SetSimpleText(const std::string& text) = 0;
};

// The push button. The handlers ask nothing of it: it only raises Button1Click.
class ButtonControl {
 public:
  virtual ~ButtonControl() = default;
};

}  // namespace kvb
