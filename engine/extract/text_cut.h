// A temporary cut of a zero-terminated text.
//
// TextCut writes a terminator at a position and puts back exactly the byte
// it overwrote when it goes out of scope (or at Restore), so every return
// path of a reader that cuts the text at "</head>" leaves the text whole.
#pragma once

class TextCut {
 public:
  // at may be null: no cut.
  explicit TextCut(char* at) : at_(at), saved_(at != nullptr ? *at : '\0') {
    if (at_ != nullptr) *at_ = '\0';
  }
  ~TextCut() { Restore(); }
  TextCut(const TextCut&) = delete;
  TextCut& operator=(const TextCut&) = delete;

  void Restore() {
    if (at_ != nullptr) *at_ = saved_;
    at_ = nullptr;
  }
  bool Active() const { return at_ != nullptr; }

 private:
  char* at_;
  char saved_;
};
