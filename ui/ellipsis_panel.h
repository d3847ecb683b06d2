#pragma once

#include <QFrame>
#include <QString>

namespace ui {

// A panel that shows its caption shortened with "..." to fit its width and
// offers the full text as its hint. Hints take the form short|long: the
// short part is the tooltip, the long part goes to the status line, and a
// trailing "|" keeps a hint out of the status line.
class TEllipsisPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE StoreCaption)

 public:
  enum TAutoHintOption : unsigned { ahEnabled = 1, ahWindowOnly = 2, ahOnEllipsis = 4 };
  using TAutoHintOptions = unsigned;
  enum TBevel { bvNone, bvLowered, bvRaised };

  explicit TEllipsisPanel(QWidget* parent = nullptr);

  // Always the full text, never the shortened one.
  QString Caption() const { return caption_; }
  void StoreCaption(const QString& caption);
  bool IsPath() const { return isPath_; }
  void SetIsPath(bool isPath);
  TAutoHintOptions AutoHintOptoins() const { return autoHint_; }
  void SetAutoHintOptoins(TAutoHintOptions options);

  // The hint as a window definition would load it (the design-time hint).
  void SetDesignHint(const QString& hint);
  // The current hint, "short|long" form.
  QString Hint() const { return hint_; }
  QString ShownText() const { return shown_; }

  int BevelWidth() const { return bevelWidth_; }
  void SetBevelWidth(int width);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int width);
  void SetBevelOuter(TBevel bevel);
  void SetBevelInner(TBevel bevel);
  void SetAlignment(Qt::Alignment alignment);
  void SetColor(const QColor& color);
  void SetFontColor(const QColor& color);

  // Shortens text to fit width in the font: end style or path style.
  static QString ShortenText(const QString& text, const QFont& font, int width, bool isPath);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void Shorten();
  void UpdateHint();
  void ApplyHint();

  QString caption_;
  QString shown_;
  QString designHint_;
  QString hint_;
  bool isPath_ = false;
  TAutoHintOptions autoHint_ = ahEnabled | ahWindowOnly | ahOnEllipsis;
  int bevelWidth_ = 1;
  int borderWidth_ = 0;
  TBevel bevelOuter_ = bvRaised;
  TBevel bevelInner_ = bvNone;
  Qt::Alignment alignment_ = Qt::AlignCenter;
  QColor color_;
  QColor fontColor_{0, 0, 0};
};

}  // namespace ui
