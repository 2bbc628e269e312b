// The text-bound controls: each carries a directory/text pair for its caption
// and one for its hint, and fetches the text from the text database as soon as
// both numbers of a pair are set (a form sets the caption it was designed with
// first, then TextID, then DirID, so the database wins once both are there).
// While either number is negative the caption set by the form or by code stays.
#pragma once
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <functional>
#include <type_traits>

// One caption or hint binding; both numbers -1 (unbound) at creation.
class TTextIndex {
 public:
  using TNotifyEvent = std::function<void(TTextIndex* Sender)>;

  int TextID() const { return textId_; }
  int DirID() const { return dirId_; }
  // Store the value and call Change, also when the value is unchanged.
  void SetTextID(int value);
  void SetDirID(int value);
  // Calls OnChange when one is set.
  void Change();
  // Copies both numbers of Source and calls Change.
  void Assign(const TTextIndex& Source);
  // Both numbers set (>= 0).
  bool Bound() const { return textId_ >= 0 && dirId_ >= 0; }

  // Set by the owning control.
  TNotifyEvent OnChange;

 private:
  int textId_ = -1;
  int dirId_ = -1;
};

// Upper case as the labels show it: every character by its own upper-case
// form, so that umlauts become upper-case umlauts. "ß" has no single upper-case
// character and stays "ß" (the original upper-cased character by character in
// the Windows code page, which has no capital sharp s; keeping one character
// for one also keeps the caption's length and its "&" shortcut in place).
QString TDBUpperCase(const QString& Text);

// The common part of the five controls. Base is the Qt control the VCL control
// maps to; its caption is the text (the title for a group box), its hint the
// tool tip.
template <class Base>
class TTDBControl : public Base {
 public:
  explicit TTDBControl(QWidget* parent = nullptr) : Base(parent) { Bind(); }
  explicit TTDBControl(const QString& caption, QWidget* parent = nullptr) : Base(parent) {
    SetCaption(caption);
    Bind();
  }
  TTDBControl(const TTDBControl&) = delete;
  TTDBControl& operator=(const TTDBControl&) = delete;

  TTextIndex& CaptionIds() { return captionIds_; }
  TTextIndex& HintIds() { return hintIds_; }

  QString Caption() const {
    if constexpr (std::is_base_of_v<QGroupBox, Base>)
      return this->title();
    else
      return this->text();
  }
  void SetCaption(const QString& caption) {
    if constexpr (std::is_base_of_v<QGroupBox, Base>)
      this->setTitle(caption);
    else
      this->setText(caption);
  }
  QString Hint() const { return this->toolTip(); }

 protected:
  // The text fetched for a binding, before it becomes caption or hint.
  virtual QString Shown(const QString& text) const { return text; }
  void ApplyCaption();
  void ApplyHint();

 private:
  void Bind() {
    captionIds_.OnChange = [this](TTextIndex*) { ApplyCaption(); };
    hintIds_.OnChange = [this](TTextIndex*) { ApplyHint(); };
  }
  TTextIndex captionIds_;
  TTextIndex hintIds_;
};

// The text of a binding from the text database.
QString TDBText(const TTextIndex& Ids);

template <class Base>
void TTDBControl<Base>::ApplyCaption() {
  if (captionIds_.Bound()) SetCaption(Shown(TDBText(captionIds_)));
}

template <class Base>
void TTDBControl<Base>::ApplyHint() {
  if (hintIds_.Bound()) this->setToolTip(Shown(TDBText(hintIds_)));
}

class TTDBLabel : public TTDBControl<QLabel> {
 public:
  using TTDBControl<QLabel>::TTDBControl;
  bool CaptionUppercase() const { return captionUppercase_; }
  // A change applies the caption binding again (not the hint).
  void SetCaptionUppercase(bool value);

 protected:
  QString Shown(const QString& text) const override {
    return captionUppercase_ ? TDBUpperCase(text) : text;
  }

 private:
  bool captionUppercase_ = false;
};

class TTDBButton : public TTDBControl<QPushButton> {
 public:
  using TTDBControl<QPushButton>::TTDBControl;
};

class TTDBGroupBox : public TTDBControl<QGroupBox> {
 public:
  using TTDBControl<QGroupBox>::TTDBControl;
};

class TTDBCheckBox : public TTDBControl<QCheckBox> {
 public:
  using TTDBControl<QCheckBox>::TTDBControl;
};

class TTDBRadioButton : public TTDBControl<QRadioButton> {
 public:
  using TTDBControl<QRadioButton>::TTDBControl;
};
