// What the confirmation, info and help windows share: a top-level window of its design client size with absolutely
// placed controls, children of the main window so the window manager keeps them above it. Closing one only hides
// it: the windows live as long as the program.
#pragma once

#include "widgets/glyphs.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>
#include <vector>

class QLabel;
class GlyphButton;

class DialogWindow : public QWidget
{
    Q_OBJECT

public:
    QWidget* mainWindow() const { return m_mainWindow; }

protected:
    enum class Frame { TitleBar, None };

    DialogWindow(QWidget* mainWindow, const QString& caption, QSize clientSize, const QColor& background, Frame frame);

    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

    // A label in the window's font (11-pixel Tahoma, window-text colour), its text top-left in `place`. A label
    // that is not of fixed size grows to show all of its text, as wide as it needs or, word-wrapped, as high; it
    // follows text written into it later (the quit confirmation's label shows start-up errors).
    enum class Wrap { No, Yes };
    enum class Sizing { Auto, Fixed };
    QLabel* addLabel(const char* name, const QString& text, const QRect& place, Wrap wrap = Wrap::No,
                     Sizing sizing = Sizing::Auto, const QFont* font = nullptr);
    // A picture drawn unscaled from the top-left corner of `place` and clipped to it.
    QLabel* addPicture(const char* name, Glyph glyph, const QRect& place);
    // A button with a 32 x 32 glyph, above its caption when there is one.
    GlyphButton* addGlyphButton(const char* name, Glyph glyph, const QString& caption, const QRect& place);

private:
    struct AutoSizedLabel
    {
        QLabel* label;
        QRect place;
    };

    void fitLabels();

    QWidget* m_mainWindow;
    std::vector<AutoSizedLabel> m_autoSizedLabels;
};
