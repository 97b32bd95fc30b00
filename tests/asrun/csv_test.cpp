// The spreadsheet form: what is quoted and how, the byte-order mark, and records read back as RFC 4180 has them.
#include "asrun/csv.h"

#include <gtest/gtest.h>

namespace {

TEST(Csv, QuotesWhatWouldBreakTheRecord)
{
    struct Case
    {
        QString field;
        QByteArray written;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), "plain"},
        {QStringLiteral("Komma, Punkt"), "Komma, Punkt"},
        {QStringLiteral("a;b"), "\"a;b\""},
        {QStringLiteral("sagt \"Tor\""), "\"sagt \"\"Tor\"\"\""},
        {QStringLiteral("zwei\nZeilen"), "\"zwei\nZeilen\""},
        {QStringLiteral("cr\rlf"), "\"cr\rlf\""},
        {QStringLiteral(" Leerzeichen "), "\" Leerzeichen \""},
        {QStringLiteral("Grüße"),
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {QString(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csv::record({c.field}), c.written + "\r\n") << c.field.toStdString();
        EXPECT_EQ(csv::parse(csv::record({c.field, QStringLiteral("x")})),
                  (QList<QStringList>{{c.field, QStringLiteral("x")}}))
            << c.field.toStdString();
    }
}

TEST(Csv, ReadsRecordsAsTheStandardAllows)
{
    const QByteArray text = csv::byteOrderMark + "a;\"b;\"\"c\"\"\r\nd\";e\r\n;\r\nlast;record";
    const QList<QStringList> expected{{QStringLiteral("a"), QStringLiteral("b;\"c\"\r\nd"), QStringLiteral("e")},
                                      {QString(), QString()},
                                      {QStringLiteral("last"), QStringLiteral("record")}};
    EXPECT_EQ(csv::parse(text), expected);
}

} // namespace
