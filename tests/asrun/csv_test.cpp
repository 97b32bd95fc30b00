// The spreadsheet form: what is quoted and how, what is kept from becoming a formula, the byte-order mark, and records
// read back as RFC 4180 has them, one at a time.
#include "asrun/csv.h"

#include <gtest/gtest.h>

namespace {

TEST(Csv, QuotesEveryTextFieldAndKeepsFormulasOut)
{
    struct Case
    {
        QString field;
        QByteArray written;
    };
    const Case cases[] = {
        {QStringLiteral("plain"), "\"plain\""},
        // A German Calc import splits at commas too unless the field is quoted.
        {QStringLiteral("Komma, Punkt"), "\"Komma, Punkt\""},
        {QStringLiteral("a;b"), "\"a;b\""},
        {QStringLiteral("sagt \"Tor\""), "\"sagt \"\"Tor\"\"\""},
        {QStringLiteral("zwei\nZeilen"), "\"zwei\nZeilen\""},
        {QStringLiteral("cr\rlf"), "\"cr\rlf\""},
        {QStringLiteral(" Leerzeichen "), "\" Leerzeichen \""},
        {QStringLiteral("Grüße"),
         "\"Gr\xC3\xBC\xC3\x9F"
         "e\""},
        {QStringLiteral("2026-05-16 21:04:07 +02:00"), "\"2026-05-16 21:04:07 +02:00\""},
        // Numbers stay numbers.
        {QStringLiteral("30"), "30"},
        {QStringLiteral("007"), "007"},
        {QString(), ""},
        // What a spreadsheet would calculate is written as text.
        {QStringLiteral("=1+2"), "\"'=1+2\""},
        {QStringLiteral("+49 30 1234"), "\"'+49 30 1234\""},
        {QStringLiteral("-5"), "\"'-5\""},
        {QStringLiteral("@SUM(A1:A9)"), "\"'@SUM(A1:A9)\""},
        {QStringLiteral("\tTab"), "\"'\tTab\""},
        {QStringLiteral("=HYPERLINK(\"http://x\")"), "\"'=HYPERLINK(\"\"http://x\"\")\""},
        // A title that begins with an apostrophe before a formula start gets one more, so it comes back whole.
        {QStringLiteral("'=x"), "\"''=x\""},
        {QStringLiteral("'Nuff said"), "\"'Nuff said\""},
        {QStringLiteral("Tor = 1"), "\"Tor = 1\""},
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

TEST(Csv, ReadsOneRecordAtATime)
{
    struct Case
    {
        const char* text;
        QStringList fields;
        bool complete;
        qsizetype next; // where the next record starts
    };
    const Case cases[] = {
        {"a;b\r\nc", {QStringLiteral("a"), QStringLiteral("b")}, true, 5},
        {"\"a\r\nb\";c\nd", {QStringLiteral("a\r\nb"), QStringLiteral("c")}, true, 9},
        {"a;\"b\r\nc;d", {QStringLiteral("a"), QStringLiteral("b\r\nc;d")}, false, 9},
        {"'=a;\"'=a\"\r", {QStringLiteral("'=a"), QStringLiteral("=a")}, true, 10}, // only a quoted field is guarded
        {"\r\n", {QString()}, true, 2},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        qsizetype pos = 0;
        const csv::Record record = csv::readRecord(text, &pos);
        EXPECT_EQ(record.fields, c.fields) << c.text;
        EXPECT_EQ(record.complete, c.complete) << c.text;
        EXPECT_EQ(pos, c.next) << c.text;
    }
    EXPECT_EQ(csv::nextLine(u"a\"b\r\nc", 0), 5);
    EXPECT_EQ(csv::nextLine(u"abc", 1), 3);
}

} // namespace
