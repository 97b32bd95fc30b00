// The search for a moved show's jingles: which file a missing line takes (beside its list first, then the one file of
// its name below the show, in exact letters before any case), which it leaves (two of the name, none), and the bound
// that ends the walk of a folder too large.
#include "playlist/relink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

class Relink : public ::testing::Test
{
protected:
    Relink()
    {
        for (const char* name : {"list/beside.wav", "a/one.wav", "a/Twice.wav", "b/Twice.wav", "c/Case.WAV",
                                 "c/Exact.wav", "d/exact.wav"}) {
            const QString path = at(QString::fromLatin1(name));
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    QString at(const QString& relative) const { return dir.filePath(relative); }

    QTemporaryDir dir;
};

TEST_F(Relink, AMissingLineTakesTheOneFileOfItsName)
{
    const struct
    {
        QString line, taken; // taken: empty where the line stays as it is
    } cases[] = {
        {QStringLiteral("/weg/beside.wav"), at(QStringLiteral("list/beside.wav"))},
        {QStringLiteral("/weg/one.wav"), at(QStringLiteral("a/one.wav"))},
        {QStringLiteral("C:\\Show\\one.wav"), at(QStringLiteral("a/one.wav"))},
        {QStringLiteral("/weg/case.wav"), at(QStringLiteral("c/Case.WAV"))},
        {QStringLiteral("/weg/Exact.wav"), at(QStringLiteral("c/Exact.wav"))}, // "exact.wav" differs in case only
        {QStringLiteral("/weg/Twice.wav"), QString()},
        {QStringLiteral("/weg/none.wav"), QString()},
        {at(QStringLiteral("b/Twice.wav")), QString()}, // there: left alone
        {QStringLiteral("..."), QString()},
        {QString(), QString()},
    };
    std::vector<relink::List> lists{{at(QStringLiteral("list")), {}}};
    for (const auto& c : cases) {
        lists[0].lines << c.line;
    }

    const relink::Result result = relink::relink(lists, dir.path());

    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].line.toStdString());
        EXPECT_EQ(lists[0].lines[qsizetype(i)], cases[i].taken.isEmpty() ? cases[i].line : cases[i].taken);
    }
    ASSERT_EQ(result.found.size(), 4u) << "one.wav once, however often it is listed";
    EXPECT_EQ(result.found[1].listed, QStringLiteral("/weg/one.wav"));
    EXPECT_EQ(result.found[1].found, at(QStringLiteral("a/one.wav")));
    EXPECT_FALSE(result.cut);
}

// A folder larger than the bound is walked no further: what was seen counts, and the result says so. A list whose
// files are all there costs no walk at all.
TEST_F(Relink, TheWalkEndsAtItsBoundAndOnlyWhenAFileIsMissing)
{
    std::vector<relink::List> there{{at(QStringLiteral("list")), {at(QStringLiteral("a/one.wav"))}}};
    EXPECT_FALSE(relink::relink(there, dir.path(), relink::Bounds{0, {}}).cut);

    std::vector<relink::List> missing{{at(QStringLiteral("list")), {QStringLiteral("/weg/Exact.wav")}}};
    const relink::Result result = relink::relink(missing, dir.path(), relink::Bounds{2, std::chrono::seconds(10)});
    EXPECT_TRUE(result.cut);
    EXPECT_LE(result.found.size(), 1u);
}

} // namespace
