#pragma once

#include <QVariantAnimation>
#include <QWidget>

// An indeterminate progress bar: a cyan segment sweeping across a faint, fully rounded track. It animates
// only while shown, so a hidden stripe costs nothing.
class ProgressStripe : public QWidget {
    Q_OBJECT
public:
    explicit ProgressStripe(QWidget* parent = nullptr);

    QSize sizeHint() const override { return {120, 6}; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation m_sweep;
};
