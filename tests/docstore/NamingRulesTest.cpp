/*
 * Checks how new document names are made from a naming rule, either a user format with bracketed
 * parts or one of the system rules, and when CheckNaming refuses the result. A format is expanded
 * once per document, with text, date parts, a counter or the document's barcode filling the
 * brackets. The clock and the barcode lookup are passed in as functions, so the tests can fix the
 * time and count how often it is read. CheckNaming returns either the full list of names or one
 * error text.
 */
#include "docstore/NamingRules.h"

#include <QMap>
#include <gtest/gtest.h>

namespace ll::docstore {
namespace {

// Hour, minute and second have one digit each, so a missing leading zero would show. Month 12, day
// 31 and minute 05 all differ, so mixing them up would show too.
const QDateTime kNow(QDate(2008, 12, 31), QTime(9, 5, 7));

QDateTime FixedClock() {
    return kNow;
}

QStringList Docs(int count) {
    QStringList docs;
    for (int i = 1; i <= count; ++i)
        docs << QStringLiteral("D%1").arg(i);
    return docs;
}

struct FormatCase {
    const char* format;
    int documents;
    QStringList names; // first names, or all when as many as documents
};

class UserFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(UserFormatTest, BuildsTheNames) {
    const FormatCase& c = GetParam();
    auto names = MakeNewDocumentNamesForUserDefinition(QString::fromUtf8(c.format),
                                                       Docs(c.documents), FixedClock);
    ASSERT_TRUE(names.has_value());
    // The comparison below covers only as many names as the case lists, so the total is checked
    // separately.
    ASSERT_EQ(names->size(), c.documents);
    EXPECT_EQ(names->mid(0, c.names.size()), c.names);
}

// One to five # signs alone in a bracket form the counter, and their number is its minimum width:
// [####] starts at 0001, while [#] runs on from 9 to 10. Text before the first bracket is dropped,
// so ABC[####] gives 0001, but text between brackets stays. Commas vanish inside and outside
// brackets. A bracket that is not exactly a known token is kept as plain text, spaces included.
INSTANTIATE_TEST_SUITE_P(
    Formats, UserFormatTest,
    ::testing::Values(
        FormatCase{"[合同][####]", 3, {"合同0001", "合同0002", "合同0003"}},
        FormatCase{"[#]", 12, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
        FormatCase{"ABC[####]", 2, {"0001", "0002"}},
        FormatCase{"[合同][YYYYMMDD][####]", 2, {"合同200812310001", "合同200812310002"}},
        FormatCase{"[合同][YYYY][MM][DD][####]", 1, {"合同200812310001"}},
        FormatCase{"[hh][mm][ss]", 1, {"090507"}},
        FormatCase{"  [A][##]  ", 2, {"A01", "A02"}}, // trimmed
        FormatCase{"[#####]", 1, {"00001"}},
        FormatCase{"[######]", 1, {"######"}},             // six is no counter
        FormatCase{"[yyyy][M][dd][HH]", 1, {"yyyyMddHH"}}, // case matters
        FormatCase{"[A]x[#]", 2, {"Ax1", "Ax2"}},          // text between brackets kept
        FormatCase{"[a,b][#]", 1, {"ab1"}},                // commas separate
        FormatCase{"[A],[#],", 1, {"A1"}},
        FormatCase{"[ #][# ]", 1, {" ## "}}, // not exactly a token
        FormatCase{"[][#]", 1, {"1"}}, FormatCase{"[A]", 1, {"A"}}));

// A bracket made wholly of date and time tokens gives the date; anything
// else in it keeps the whole bracket as text.
INSTANTIATE_TEST_SUITE_P(
    DateRuns, UserFormatTest,
    ::testing::Values(FormatCase{"[YYYYMM]", 1, {"200812"}}, FormatCase{"[hhmmss]", 1, {"090507"}},
                      FormatCase{"[YYYYMMDDhhmmss]", 1, {"20081231090507"}},
                      FormatCase{"[DDMMYYYY][#]", 1, {"311220081"}},
                      FormatCase{"[YYYYmm]", 1, {"200805"}}, // mm is the minute
                      FormatCase{"[YYYYYYYY]", 1, {"20082008"}},
                      FormatCase{"[MMMM][DDDD]", 1, {"12123131"}}, // digits, not names
                      FormatCase{"[YYYYMMD]", 1, {"YYYYMMD"}},     // a broken token
                      FormatCase{"[YYYY-MM-DD]", 1, {"YYYY-MM-DD"}},
                      FormatCase{"[YYYYMMDD ]", 1, {"YYYYMMDD "}},
                      FormatCase{"[yyyyMMdd]", 1, {"yyyyMMdd"}},
                      FormatCase{"[YYYY####]", 1, {"YYYY####"}},
                      FormatCase{"[合同YYYY]", 1, {"合同YYYY"}}));

TEST(UserFormat, NoBracketPairMakesNoNames) {
    // The result here is no list at all, not an empty one. The last case shows that a # outside
    // brackets does not count as a counter.
    for (const char* format : {"", "   ", "ABC", "[ABC", "ABC]", "#"})
        EXPECT_FALSE(MakeNewDocumentNamesForUserDefinition(format, Docs(2), FixedClock)) << format;
}

TEST(UserFormat, ClockIsReadForEveryPiece) {
    int calls = 0;
    auto ticking = [&] { return kNow.addSecs(calls++); };
    auto names = MakeNewDocumentNamesForUserDefinition("[ss][ss][#]", Docs(2), ticking);
    ASSERT_TRUE(names);
    // The clock advances one second per read. The first document reads 07 and 08, the second 09
    // and 10, and the last digit is the counter. The counter itself reads no time, or the second
    // name would start with 10.
    EXPECT_EQ(*names, QStringList({"07081", "09102"}));
}

TEST(UserFormat, DateRunReadsTheClockOnce) {
    // Read per token, a run across midnight would mix two days.
    int calls = 0;
    const QDateTime beforeMidnight(QDate(2008, 12, 31), QTime(23, 59, 59));
    auto ticking = [&] { return beforeMidnight.addSecs(calls++); };
    auto names = MakeNewDocumentNamesForUserDefinition("[YYYYMMDDhhmmss]", Docs(1), ticking);
    ASSERT_TRUE(names);
    // A second read would already fall on 1 January 2009, so a month read on its own would give 01
    // beside the year 2008.
    EXPECT_EQ(*names, QStringList({"20081231235959"}));
}

TEST(SystemNaming, BatchPrefixOrOriginalNames) {
    const QStringList docs = {"D7", "D8"};
    EXPECT_EQ(MakeNewDocumentNamesForSystem(kSystemNameBatchPrefix, docs, "B1"),
              QStringList({"B1_D7", "B1_D8"}));
    EXPECT_EQ(MakeNewDocumentNamesForSystem(kSystemNameOriginal, docs, "B1"), docs);
    EXPECT_EQ(MakeNewDocumentNamesForSystem("", docs, "B1"), docs);
    // The rule has to match exactly. With a trailing space it is no longer the prefix rule, and
    // the original names come back without an error.
    EXPECT_EQ(MakeNewDocumentNamesForSystem(kSystemNameBatchPrefix + " ", docs, "B1"), docs);
}

// "[条码]": each document's first barcode, made safe for a file name, the
// fallback for a document without one, and repeated values told apart.
TEST(BarcodeNaming, NamesByBarcodeWithFallbackAndUniqueNames) {
    const QStringList docs = {"D1", "D2", "D3", "D4", "D5", "D6"};
    // D3 and D6 are left out, so the lookup gives them an empty string and the fallback applies.
    // D5 carries a real barcode that looks like a value with a suffix added.
    const QMap<QString, QString> barcodes = {
        {"D1", "INV-001"},
        {"D2", " a/b:c "},
        {"D4", "INV-001"},
        {"D5", "INV-001_2"},
    };
    BarcodeNaming naming{[&](const QString& doc) { return barcodes.value(doc); },
                         QStringLiteral("无条码")};
    const NamingCheck check =
        CheckNaming(ReNameType::UserDefined, "[条码][YYYY]", docs, "B1", FixedClock, {}, naming);
    // Six documents pass without a counter, because names built from barcodes are made unique
    // instead of being refused as repeated.
    ASSERT_TRUE(check.Passed) << check.Error.toStdString(); // no counter needed
    // The suffix goes behind the whole name, not behind the barcode: D4 repeats INV-0012008 and
    // becomes INV-0012008_2. D5 gives INV-001_22008, which is different, so it needs no suffix.
    // Spaces around a barcode are trimmed, and the slash and colon become underscores.
    EXPECT_EQ(check.NewDocumentNames,
              QStringList({"INV-0012008", "a_b_c2008", "无条码2008", "INV-0012008_2",
                           "INV-001_22008", "无条码2008_2"}));

    // Two alike made unique never collide with a value that looks made so.
    const auto alone = MakeNewDocumentNamesForUserDefinition("[条码]", docs, FixedClock, naming);
    ASSERT_TRUE(alone.has_value());
    // Without the year, D4 takes INV-001_2 first. D5 has that very barcode and so moves on to
    // INV-001_2_2, which means the order of the documents decides who keeps the plain name.
    EXPECT_EQ(*alone,
              QStringList({"INV-001", "a_b_c", "无条码", "INV-001_2", "INV-001_2_2", "无条码_2"}));

    // Without a fallback a document without a barcode gets no usable name.
    naming.fallback.clear();
    // The names of D3 and D6 would now be empty, and that fails the whole check even though the
    // other four documents have usable names.
    EXPECT_EQ(
        CheckNaming(ReNameType::UserDefined, "[条码]", docs, "B1", FixedClock, {}, naming).Error,
        kUnusableNameText);
}

struct CheckCase {
    // Becomes part of the test's name through the lambda at the end of the case list, so it must
    // be unique and made of letters and digits.
    const char* name;
    ReNameType type;
    const char* format;
    int documents;
    QString error; // empty: passes
};

class CheckNamingTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckNamingTest, PassesOrGivesTheErrorText) {
    const CheckCase& c = GetParam();
    NamingCheck check =
        CheckNaming(c.type, QString::fromUtf8(c.format), Docs(c.documents), "B1", FixedClock);
    // An error text and a pass exclude each other, so an empty error is enough to mark a passing
    // case.
    EXPECT_EQ(check.Passed, c.error.isEmpty());
    EXPECT_EQ(check.Error, c.error);
    if (check.Passed) {
        EXPECT_EQ(check.NewDocumentNames.size(), c.documents);
    }
}

// A user format needs a counter only when there is more than one document, and the counter must
// stand alone in its bracket: [A#] is text. The system rules need none, as they build on names
// that already differ. ABC fails here because no previous names are handed in to fall back on.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckNamingTest,
    ::testing::Values(
        CheckCase{"UserCounter", ReNameType::UserDefined, "[合同][####]", 3, {}},
        CheckCase{"EmptyFormat", ReNameType::UserDefined, "  ", 1, kFormatEmptyText},
        CheckCase{"TwoDocsNoCounter", ReNameType::UserDefined, "[合同]", 2,
                  kFormatNeedsCounterText},
        CheckCase{"OneDocNoCounter", ReNameType::UserDefined, "[合同]", 1, {}},
        CheckCase{"SixHashesIsNoCounter", ReNameType::UserDefined, "[######]", 2,
                  kFormatNeedsCounterText},
        CheckCase{"CounterAnywhere", ReNameType::UserDefined, "[YYYY]x[#]", 12, {}},
        CheckCase{"CounterInsideTextIsNone", ReNameType::UserDefined, "[A#][YYYY]", 2,
                  kFormatNeedsCounterText},
        CheckCase{"NoBracketsOneDoc", ReNameType::UserDefined, "ABC", 1, kUnusableNameText},
        CheckCase{"DotDotName", ReNameType::UserDefined, "[..]", 1, kUnusableNameText},
        CheckCase{"EmptyName", ReNameType::UserDefined, "[]", 1, kUnusableNameText},
        CheckCase{"SystemOriginal", ReNameType::System, "原文档名", 3, {}},
        CheckCase{"SystemPrefix", ReNameType::System, "文档包名_原文档名", 3, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckNaming, RepeatedNamesFail) {
    // The original names are kept, so D1 occurs twice in the result. Names made by a system rule
    // get no suffix to tell them apart.
    NamingCheck check =
        CheckNaming(ReNameType::System, "原文档名", {"D1", "D2", "D1"}, "B", FixedClock);
    EXPECT_FALSE(check.Passed);
    EXPECT_EQ(check.Error, kDuplicateNameText);
}

TEST(CheckNaming, OneDocumentWithoutCounterIsNamedByTheFormat) {
    NamingCheck check = CheckNaming(ReNameType::UserDefined, "[合同]", {"D1"}, "B", FixedClock);
    ASSERT_TRUE(check.Passed);
    EXPECT_EQ(check.NewDocumentNames, QStringList({"合同"}));
}

TEST(CheckNaming, FormatWithoutBracketsKeepsThePreviousNames) {
    // The last argument holds the previous names. ABC has no brackets and so makes no names of its
    // own, and the list passed in comes back unchanged.
    NamingCheck check =
        CheckNaming(ReNameType::UserDefined, "ABC", {"D1"}, "B", FixedClock, {"Earlier"});
    EXPECT_TRUE(check.Passed);
    EXPECT_EQ(check.NewDocumentNames, QStringList({"Earlier"}));
}

} // namespace
} // namespace ll::docstore
