/*
 * Checks the text and the file placement of log entries under a clock set by the test. At() fixes
 * the time, WriteLog adds an entry, and LogText() reads back the file named after the day. At()
 * has to come before WriteLog wherever the expected text or file name contains a date.
 */
#include "core/Log.h"

#include "core/AppGlobals.h"
#include "core/TestSupport.h"

#include <QDir>

namespace ll::test {
namespace {

class LogTest : public AppFolderTest {
protected:
    void At(const QString& when) {
        // The clock keeps its own copy of t and stands still until the next At(), so entries
        // written in between carry the same second.
        QDateTime t = QDateTime::fromString(when, "yyyy-MM-dd HH:mm:ss");
        ASSERT_TRUE(t.isValid()) << when.toStdString();
        core::SetLogClock([t] { return t; });
    }
    QString LogText(const QString& day) const {
        return QString::fromUtf8(ReadBytes(Path("Log/" + day + ".log")));
    }
};

TEST_F(LogTest, EntryHasTheFixedFormatFollowedByOneEmptyLine) {
    At("2014-03-16 02:45:01");
    // The folder must be absent here, so that the entry below also proves that WriteLog creates
    // it.
    ASSERT_FALSE(QDir(Path("Log")).exists());
    core::WriteLog("ScanNewDocument-Err:device busy", "Ledgerline[ScanView]");
    EXPECT_EQ(LogText("20140316"), "2014-03-16 02:45:01 Ledgerline - "
                                   "Ledgerline[ScanView]:ScanNewDocument-Err:device busy\r\n\r\n");
}

TEST_F(LogTest, EntriesAreAppendedAndANewDayStartsANewFile) {
    At("2014-03-16 23:59:59");
    core::WriteLog("first", "Ledgerline");
    core::WriteLog("second", "Ledgerline");
    // Two seconds later the date has changed, so the third entry goes to 20140317.log and the
    // first file keeps its two.
    At("2014-03-17 00:00:01");
    core::WriteLog("third", "Ledgerline");

    EXPECT_EQ(LogText("20140316"), "2014-03-16 23:59:59 Ledgerline - Ledgerline:first\r\n\r\n"
                                   "2014-03-16 23:59:59 Ledgerline - Ledgerline:second\r\n\r\n");
    EXPECT_EQ(LogText("20140317"), "2014-03-17 00:00:01 Ledgerline - Ledgerline:third\r\n\r\n");
}

TEST_F(LogTest, AnEntryThatCannotBeWrittenIsLostSilently) {
    // A file where the Log folder should be: the entry is lost, nothing is
    // shown and nothing fails.
    WriteBytes(Path("Log"), "not a folder");
    core::WriteLog("ImportDocument-Err:bad file", "Ledgerline[DocumentHelper]");
    EXPECT_EQ(ReadBytes(Path("Log")), "not a folder");
}

} // namespace
} // namespace ll::test
