/*
 * Checks the INI reader and writer by comparing both the value handed back and the exact file
 * content left on disk. A test either starts with no file or plants raw bytes, calls ReadIni,
 * WriteIni or WriteIniValues, and then looks at the whole text. Reading is not passive: a missing
 * or empty key is filled in with the default, so a read can change the file that later calls see.
 * Line ends, comments, blank lines and the order of keys are part of what is compared.
 */
#include "core/Ini.h"

#include "core/Log.h"
#include "core/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

namespace ll::test {
namespace {

using core::ReadIni;
using core::WriteIni;

class IniTest : public AppFolderTest {
protected:
    // Both helpers work on the one settings file of the app folder. text() decodes the raw bytes
    // as UTF-8 without translating line ends, so expected strings must spell out \r\n or \n.
    QString ini() const { return core::IniFilePath(); }
    QString text() const { return QString::fromUtf8(ReadBytes(ini())); }
};

TEST_F(IniTest, MissingFileSectionAndKeyAreCreatedWithTheDefault) {
    EXPECT_EQ(ReadIni(ini(), "Commit", "Folder", "D:/Out"), "D:/Out");
    EXPECT_EQ(text(), "[Commit]\r\nFolder=D:/Out\r\n");
    // The stored value wins over a different default from now on.
    EXPECT_EQ(ReadIni(ini(), "Commit", "Folder", "other"), "D:/Out");
}

TEST_F(IniTest, EmptyValueIsRewrittenWithTheDefaultInPlace) {
    // The key exists but has no value, which counts as missing: the default is returned and
    // stored. Other=1 after it shows that the line is replaced where it stands, not appended.
    WriteBytes(ini(), "[ScanView]\r\nInputDocName=\r\nOther=1\r\n");
    EXPECT_EQ(ReadIni(ini(), "ScanView", "InputDocName", "False"), "False");
    EXPECT_EQ(text(), "[ScanView]\r\nInputDocName=False\r\nOther=1\r\n");
}

TEST_F(IniTest, EmptyDefaultWritesAnEmptyKey) {
    EXPECT_EQ(ReadIni(ini(), "Commit", "Rule", ""), "");
    EXPECT_EQ(text(), "[Commit]\r\nRule=\r\n");
}

TEST_F(IniTest, NamesMatchWithoutCaseAndValuesAreTrimmed) {
    // The stored spelling wins over the caller's: writing "folder" to "COMMIT" keeps [commit] and
    // FOLDER, and only drops the blanks around the name and value. Quotes are removed from the
    // value returned, yet stay in the file.
    WriteBytes(ini(), "[commit]\r\n  FOLDER =  /srv/out  \r\nQuoted=\"a b\"\r\n");
    EXPECT_EQ(ReadIni(ini(), "COMMIT", "folder", "x"), "/srv/out");
    EXPECT_EQ(ReadIni(ini(), "Commit", "quoted", "x"), "a b");
    WriteIni(ini(), "COMMIT", "folder", "/new");
    EXPECT_EQ(text(), "[commit]\r\nFOLDER=/new\r\nQuoted=\"a b\"\r\n");
}

TEST_F(IniTest, LongValueReadsBackAsItsFirst1023Characters) {
    // The y sits at index 1022, the last of the first 1023 characters. Reading back size 1023 with
    // y at the end therefore proves that the cut falls exactly there and that the front is kept.
    QString value(1030, u'x');
    value[1022] = u'y';
    ASSERT_TRUE(WriteIni(ini(), "S", "K", value));
    QString read = ReadIni(ini(), "S", "K", "d");
    EXPECT_EQ(read.size(), 1023);
    EXPECT_EQ(read.back(), u'y');
}

TEST_F(IniTest, WriteKeepsEveryOtherLine) {
    const QByteArray before = "; settings\r\n"
                              "[ScanView]\r\n"
                              "Keep=1\r\n"
                              "\r\n"
                              "[Commit]\r\n"
                              "# operator note\r\n"
                              "Unknown = x\r\n"
                              "\r\n";
    WriteBytes(ini(), before);
    WriteIni(ini(), "ScanView", "Added", "2");   // appended to its section
    WriteIni(ini(), "Commit", "Unknown", "y");   // replaced in place
    WriteIni(ini(), "BlobRemoval", "Left", "3"); // new section at the end
    EXPECT_EQ(text(), "; settings\r\n"
                      "[ScanView]\r\n"
                      "Keep=1\r\n"
                      "Added=2\r\n"
                      "\r\n"
                      "[Commit]\r\n"
                      "# operator note\r\n"
                      "Unknown=y\r\n"
                      "\r\n"
                      "[BlobRemoval]\r\n"
                      "Left=3\r\n");
}

TEST_F(IniTest, SeveralValuesGoInOneRewriteInTheirOrder) {
    WriteBytes(ini(), "[Commit]\r\nSavePath=old\r\n\r\n[Other]\r\nK=1\r\n");
    // SavePath already exists, so it keeps its line although it comes second in the list, and its
    // value ends before the \n, so X=1 never becomes a key. SaveFileType and A are new and follow
    // in list order, ahead of the blank line that closes the section.
    ASSERT_TRUE(core::WriteIniValues(ini(), "Commit",
                                     {{"SaveFileType", "2"}, {"SavePath", "new\nX=1"}, {"A", ""}}));
    EXPECT_EQ(text(), "[Commit]\r\n"
                      "SavePath=new\r\n"
                      "SaveFileType=2\r\n"
                      "A=\r\n"
                      "\r\n"
                      "[Other]\r\n"
                      "K=1\r\n");
}

TEST_F(IniTest, UnixLineEndsStayUnixLineEnds) {
    // The added line must take over the \n already used by the file; a \r\n here would leave mixed
    // line ends.
    WriteBytes(ini(), "[A]\nx=1\n");
    WriteIni(ini(), "A", "y", "2");
    EXPECT_EQ(text(), "[A]\nx=1\ny=2\n");
}

TEST_F(IniTest, ChineseAnsiFileFromTheOldSystemReadsAndIsRewrittenAsUtf8) {
    QStringEncoder gb("GB18030");
    ASSERT_TRUE(gb.isValid());
    QByteArray legacy = gb.encode(QStringLiteral("[Commit]\r\n命名=文档包[YYYY]\r\n; 注释\r\n"));
    WriteBytes(ini(), legacy);
    EXPECT_EQ(ReadIni(ini(), "Commit", "命名", "x"), "文档包[YYYY]");
    // Adding one key converts the whole file: text() decodes as UTF-8, so the old key and the
    // Chinese comment match only if they were re-encoded too.
    WriteIni(ini(), "Commit", "Folder", "/导出");
    EXPECT_EQ(text(), "[Commit]\r\n命名=文档包[YYYY]\r\n; 注释\r\nFolder=/导出\r\n");
}

TEST_F(IniTest, ValueIsStoredUpToItsFirstLineBreak) {
    // A line break in a value must not be able to plant another key.
    WriteIni(ini(), "Commit", "Rule", "abc\r\nFolder=/etc");
    EXPECT_EQ(ReadIni(ini(), "Commit", "Rule", "d"), "abc");
    // Had the break planted Folder=/etc, this read would return /etc instead of the default.
    EXPECT_EQ(ReadIni(ini(), "Commit", "Folder", "safe"), "safe");
}

TEST_F(IniTest, WritesLeaveNoTemporaryFilesBehind) {
    for (int i = 0; i < 3; ++i)
        WriteIni(ini(), "S", QString("K%1").arg(i), "v");
    // Hidden files are listed too, since a leftover temporary file could have a name starting with
    // a dot.
    QStringList entries = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(entries, QStringList{"data.ini"});
}

TEST_F(IniTest, UnwritableFileReadsEmptyAndLogs) {
    // The settings path is a folder: nothing can be read or written there.
    QDir().mkpath(ini());
    // The empty result, not the default "d", tells a caller that the file could not be used.
    EXPECT_EQ(ReadIni(ini(), "S", "K", "d"), "");
    EXPECT_FALSE(WriteIni(ini(), "S", "K", "v"));
    EXPECT_TRUE(QFileInfo(ini()).isDir());
    EXPECT_TRUE(ReadBytes(core::DailyLogPath()).contains("WriteIni-Err:"));
}

} // namespace
} // namespace ll::test
