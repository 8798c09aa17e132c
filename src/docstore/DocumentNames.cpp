/*
 * Decides which names a new document may take and in what order names are listed. A list of names
 * is judged as text first and then, when a batch is given, against the files in its folder, so the
 * text rules also work without a batch. A search for a free name looks at the disk and reserves
 * nothing: its answer holds until somebody creates that file. Comparison and sorting keep no state
 * and rest on one three-way compare.
 */
#include "docstore/DocumentNames.h"

#include "core/AppGlobals.h"
#include "core/FileUtil.h"
#include "core/Log.h"
#include "core/NameRules.h"

#include <QSet>
#include <algorithm>

namespace ll::docstore {

QString SafeNameFromBarcode(const QString& value) {
    static const QString refused = QStringLiteral("\\/:*?\"<>|");
    QString name;
    // Trimming comes first, so blanks at the ends vanish; control characters are replaced like the
    // refused ones. " a/b:1 " becomes "a_b_1".
    for (QChar c : value.trimmed())
        name += (refused.contains(c) || c.unicode() < 0x20 || c.unicode() == 0x7F) ? u'_' : c;
    // One loop takes dots and blanks together, since removing one can bare the other: ". .x" ends
    // as "x". A value of dots alone ends empty, which the caller must expect.
    while (!name.isEmpty() && (name.front() == u'.' || name.front() == u' '))
        name.remove(0, 1);
    return name.trimmed();
}

QString MakeOnlyOneFileName(const core::BatchContext& batch, const QString& sDocumentID,
                            int iStartIndex) {
    if (!batch.IsOpen()) {
        core::WriteLog(QStringLiteral("DocumentHelper-MakeOnlyOneFileName-no batch is open"),
                       core::AppTitle);
        return {};
    }
    const QString tif = QStringLiteral("tif");
    if (!core::FileExist(batch.FilePath(sDocumentID, tif)))
        return sDocumentID;
    for (int i = iStartIndex; i <= 1000; ++i) {
        QString candidate = sDocumentID + u'_' + QString::number(i);
        if (!core::FileExist(batch.FilePath(candidate, tif)))
            return candidate;
    }
    return {};
}

bool DocumentNameTaken(const core::BatchContext& batch, const QString& name) {
    return core::FileExist(batch.DocumentImagePath(name)) ||
           core::FileExist(batch.SidecarPath(name));
}

bool IsSafeDocumentName(const QString& name) {
    return core::IsAcceptableName(name);
}

bool IsUsableNewDocumentName(const QString& name) {
    if (!IsSafeDocumentName(name) || core::TrimName(name) != name)
        return false;
    for (QChar c : name)
        if (core::BlockNameCharacter(c.unicode()) == 0)
            return false;
    return true;
}

QString CheckNewDocumentNames(const QStringList& names, const core::BatchContext* inBatch) {
    QSet<QString> seen;
    for (const QString& name : names) {
        if (!IsUsableNewDocumentName(name))
            return kNewNameUnusableText.arg(name);
        if (seen.contains(name))
            return kNewNameRepeatedText.arg(name);
        seen.insert(name);
        // The disk is asked last, for names that have passed the text rules.
        if (inBatch && DocumentNameTaken(*inBatch, name))
            return kNewNameTakenText.arg(name);
    }
    return {};
}

namespace {

bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

} // namespace

// Each text has its own index, because runs of equal value can differ in length. Digits are
// compared as text, so a long run cannot overflow. "D007" against "D7": the zeros are skipped, "7"
// equals "7", tieBreak becomes 1, and with no other difference "D7" comes first.
int NaturalCompare(const QString& a, const QString& b) {
    qsizetype i = 0, j = 0;
    int tieBreak = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            qsizetype si = i, sj = j;
            while (si < a.size() && a[si] == u'0')
                ++si;
            while (sj < b.size() && b[sj] == u'0')
                ++sj;
            qsizetype ei = si, ej = sj;
            while (ei < a.size() && IsDigit(a[ei]))
                ++ei;
            while (ej < b.size() && IsDigit(b[ej]))
                ++ej;
            // Longer significant run is the larger number.
            if (ei - si != ej - sj)
                return ei - si < ej - sj ? -1 : 1;
            for (qsizetype k = 0; k < ei - si; ++k) {
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            }
            // Same value: fewer leading zeros first, decided only at the end.
            if (tieBreak == 0 && (si - i) != (sj - j))
                tieBreak = (si - i) < (sj - j) ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i], cb = b[j];
        if (ca != cb) {
            const QChar la = ca.toCaseFolded(), lb = cb.toCaseFolded();
            if (la != lb)
                return la < lb ? -1 : 1;
            if (tieBreak == 0)
                tieBreak = ca < cb ? -1 : 1;
        }
        ++i;
        ++j;
    }
    // A longer text outranks a noted tie: "d" against "D1" notes 1 but returns -1.
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return tieBreak;
}

bool NaturalLess(const QString& a, const QString& b) {
    return NaturalCompare(a, b) < 0;
}

void SortNaturally(QStringList& names) {
    // std::sort may reorder equal elements, which cannot show here: 0 comes back for identical
    // texts only.
    std::sort(names.begin(), names.end(), NaturalLess);
}

} // namespace ll::docstore
