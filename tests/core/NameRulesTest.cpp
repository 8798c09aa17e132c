/*
 * Checks the rules for names at three levels: single typed characters, XML names and file names.
 * BlockNameCharacter answers with the character itself or 0, while CheckValidName and
 * CheckFileName answer yes or no for a whole string. The file name tests also look at the app
 * folder, because checking a name must neither leave a file there nor change one that exists.
 */
#include "core/NameRules.h"

#include "core/AppGlobals.h"
#include "core/TestSupport.h"

#include <QDir>
#include <QFile>

namespace ll::test {
namespace {

class NameRulesTest : public AppFolderTest {};

TEST_F(NameRulesTest, RefusedCharactersAreDroppedWithoutShowingAnything) {
    for (QChar c : QStringLiteral("~`!@$%^&*:{}\\/?\"<>|"))
        EXPECT_EQ(core::BlockNameCharacter(c.unicode()), 0) << QString(c).toStdString();
    // The message is compared exactly, so the two blanks after @, the second * and the blank at
    // the end belong to it.
    EXPECT_EQ(core::RefusedNameCharacterMessage("以下符号不能作为命名格式!"),
              "以下符号不能作为命名格式!\r\n"
              "~ ` ! @  $ % ^ & * : { } \\ / : * ? \" < > | ");
}

TEST_F(NameRulesTest, OtherCharactersPass) {
    for (QChar c : QStringLiteral("#aZ09中 -_.+[]()")) {
        EXPECT_EQ(core::BlockNameCharacter(c.unicode()), int(c.unicode()));
    }
    // This code point lies above 0xFFFF and needs two QChars, so the loop above cannot cover it;
    // it must come back whole, not cut to 16 bits.
    EXPECT_EQ(core::BlockNameCharacter(0x1F600), 0x1F600);
}

TEST_F(NameRulesTest, ValidXmlNames) {
    // Digits, hyphens and dots are accepted inside a name but not at its start: "a-b.c" passes,
    // while "1abc", "-a" and ".a" fail.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"Profile_1", true}, {"新预处理1", true}, {"_x", true},  {"a-b.c", true},
        {"1abc", false},     {"a b", false},      {"", false},   {"-a", false},
        {"a/b", false},      {"a&b", false},      {".a", false}, {"a\tb", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::CheckValidName(QString::fromUtf8(c.text)), c.valid) << c.text;
}

TEST_F(NameRulesTest, FileNamesThatCannotBeDocumentsAreRefused) {
    // Blanks, # and inner dots are fine here, unlike separators, wildcards, control characters and
    // the folder names "." and "..".
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"D0316", true}, {"合同 2014-03", true}, {"a.b", true},    {"#12", true},  {"a?b", false},
        {"a|b", false},  {"a/b", false},         {"..\\x", false}, {".", false},   {"..", false},
        {"a:b", false},  {"a*", false},          {"a\"b", false},  {"<a>", false}, {"a\x01", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(core::CheckFileName(QString::fromUtf8(c.text)), c.valid) << c.text;
    // The probe file never stays behind.
    EXPECT_TRUE(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(NameRulesTest, ExistingFileProvesTheNameAndIsLeftAlone) {
    // The name is checked without its ending: "keep" meets the existing keep.txt, whose content
    // must survive.
    WriteBytes(Path("keep.txt"), "operator data");
    EXPECT_TRUE(core::CheckFileName("keep"));
    EXPECT_EQ(ReadBytes(Path("keep.txt")), "operator data");
}

TEST_F(NameRulesTest, OverlongFileNameIsRefused) {
    // 300 characters exceed the 255 that common file systems allow for one name.
    EXPECT_FALSE(core::CheckFileName(QString(300, u'a')));
}

} // namespace
} // namespace ll::test
