// What the remote logs of what a sender chose: printable, so no line can be forged and no terminal driven.
#include "remotelog.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoteLog, ControlCharactersAreEscaped)
{
    const struct
    {
        QByteArray text;
        const char* logged;
    } cases[] = {
        {"/klangor/slot/1/play", "/klangor/slot/1/play"},
        {"/x\nrefused nothing", "/x\\x0arefused nothing"},
        {"/x\r\x1b[2J\x07", "/x\\x0d\\x1b[2J\\x07"},
        {"back\\slash", "back\\\\slash"},
        {"\x7f", "\\x7f"},
        {"Grüße", "Grüße"},
        {"\xc2\x9b"
         "2J",
         "\\x9b2J"}, // the one-character CSI of C1
        {"\xff\xfe/x", "\\xff\\xfe/x"}, // not UTF-8: byte by byte
        {QByteArray("a\0b", 3), "a\\x00b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(escapedForLog(QByteArrayView(c.text)), QString::fromUtf8(c.logged));
    }
}

} // namespace
