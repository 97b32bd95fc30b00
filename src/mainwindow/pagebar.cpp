#include "pagebar.h"

#include "fonts.h"

#include <QPushButton>
#include <QStyle>

namespace {

// Dark buttons with yellow names on the window's black; the shown page yellow with a black name; a page with a
// jingle playing framed in the countdowns' green.
const QString barStyle = QStringLiteral("QPushButton { background: #303030; color: #ffff00; border: 2px solid #606060; "
                                        "border-radius: 4px; padding: 0 4px; }"
                                        "QPushButton[shown=\"true\"] { background: #ffff00; color: #000000; }"
                                        "QPushButton[playing=\"true\"] { border: 4px solid #00ff00; }");

// A property the bar's style sheet draws by; the style takes a changed one only when polished again.
void setMark(QPushButton* button, const char* mark, bool on)
{
    if (button->property(mark).toBool() != on) {
        button->setProperty(mark, on);
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

} // namespace

PageBar::PageBar(QWidget* parent)
    : QWidget(parent)
{
    setStyleSheet(barStyle);
    for (int i = 0; i < maxPages; ++i) {
        auto* button = new QPushButton(this);
        button->setObjectName(QStringLiteral("PageButton%1").arg(i + 1));
        button->setGeometry(i * (buttonWidth + buttonGap), 0, buttonWidth, buttonHeight);
        button->setFont(tahomaPx(13, true));
        button->setFocusPolicy(Qt::NoFocus);
        button->hide();
        connect(button, &QPushButton::clicked, this, [this, i] { Q_EMIT pageChosen(i + 1); });
        m_buttons[std::size_t(i)] = button;
    }
}

void PageBar::draw(const std::vector<PageView>& pages, int shown)
{
    for (int i = 0; i < maxPages; ++i) {
        QPushButton* button = m_buttons[std::size_t(i)];
        const bool exists = i < int(pages.size());
        button->setVisible(exists);
        if (!exists) {
            continue;
        }
        const PageView& page = pages[std::size_t(i)];
        const QString name = page.name.isEmpty() ? QStringLiteral("Seite %1").arg(i + 1) : page.name;
        button->setText(button->fontMetrics().elidedText(name, Qt::ElideRight, buttonWidth - 12));
        button->setToolTip(name);
        setMark(button, "shown", i + 1 == shown);
        setMark(button, "playing", page.playing);
    }
}
