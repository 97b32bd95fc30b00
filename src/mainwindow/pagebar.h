// The page control: one touch button per page of the show in a row, each with the page's name; the shown page's button
// is lit, and a page with a jingle playing or fading is marked green, whether or not it is shown. A press on a button
// asks for its page.
#pragma once

#include "consolesnapshot.h"

#include <QWidget>
#include <array>
#include <vector>

class QPushButton;

class PageBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int maxPages = 8;
    // A button's size: a finger's target, eight of them across the bar.
    static constexpr int buttonHeight = 40;
    static constexpr int buttonWidth = 91;
    static constexpr int buttonGap = 3;

    explicit PageBar(QWidget* parent = nullptr);

    // Shows a button for each of `pages` (named "PageButton<p>"), `shown` lit.
    void draw(const std::vector<PageView>& pages, int shown);

Q_SIGNALS:
    void pageChosen(int page);

private:
    std::array<QPushButton*, maxPages> m_buttons{};
};
