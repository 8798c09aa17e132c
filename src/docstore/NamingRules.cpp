#include "docstore/NamingRules.h"

#include "docstore/DocumentNames.h"

#include <QSet>
#include <algorithm>
#include <iterator>
#include <vector>

namespace ll::docstore {
namespace {

// The date and time tokens of a format, with the clock pattern each stands for.
struct DateToken {
    QStringView token;
    QStringView pattern;
};
constexpr DateToken kDateTokens[] = {
    {u"YYYY", u"yyyy"}, {u"MM", u"MM"}, {u"DD", u"dd"},
    {u"hh", u"HH"},     {u"mm", u"mm"}, {u"ss", u"ss"},
};

// The clock patterns of a piece made wholly of date tokens ("YYYYMMDD",
// "hhmmss", "MM"), one per token, or none. No token is a prefix of another,
// so reading from the left is unambiguous.
std::vector<QStringView> DatePatterns(QStringView piece) {
    std::vector<QStringView> patterns;
    while (!piece.isEmpty()) {
        const auto token =
            std::find_if(std::begin(kDateTokens), std::end(kDateTokens),
                         [&](const DateToken& t) { return piece.startsWith(t.token); });
        if (token == std::end(kDateTokens))
            return {};
        patterns.push_back(token->pattern);
        piece = piece.sliced(token->token.size());
    }
    return patterns;
}

QString Piece(const QString& piece, qsizetype n, const NamingClock& clock) {
    if (const std::vector<QStringView> patterns = DatePatterns(piece); !patterns.empty()) {
        // One reading per piece, so "[YYYYMMDDhhmmss]" cannot mix two
        // seconds; each token on its own, as "MMMM" to Qt is the month's name.
        const QDateTime now = clock();
        QString text;
        for (QStringView pattern : patterns)
            text += now.toString(pattern.toString());
        return text;
    }
    if (!piece.isEmpty() && piece.size() <= 5 && piece.count(u'#') == piece.size())
        return QStringLiteral("%1").arg(n, static_cast<int>(piece.size()), 10, QLatin1Char('0'));
    return piece;
}

bool HasBarcodePiece(const QString& format) {
    return format.contains(u'[' + kBarcodeNameToken + u']');
}

// The unique-name rule: a name already given becomes "<name>_k", with the
// first k from 2 that is free.
void MakeUnique(QStringList& names) {
    QSet<QString> taken;
    for (QString& name : names) {
        if (taken.contains(name)) {
            int k = 2;
            while (taken.contains(name + u'_' + QString::number(k)))
                ++k;
            name += u'_' + QString::number(k);
        }
        taken.insert(name);
    }
}

bool HasCounter(const QString& format) {
    for (const char* counter : {"[#]", "[##]", "[###]", "[####]", "[#####]"}) {
        if (format.contains(QLatin1String(counter)))
            return true;
    }
    return false;
}

} // namespace

QDateTime SystemClock() {
    return QDateTime::currentDateTime();
}

std::optional<QStringList> MakeNewDocumentNamesForUserDefinition(const QString& format,
                                                                 const QStringList& aryDocs,
                                                                 const NamingClock& clock,
                                                                 const BarcodeNaming& barcodes) {
    const QString text = format.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString separated = text;
    separated.replace(u'[', u',').replace(u']', u',');
    const QStringList pieces = separated.split(u',');
    if (pieces.size() - 1 < 2)
        return std::nullopt;

    QStringList names;
    names.reserve(aryDocs.size());
    for (qsizetype n = 1; n <= aryDocs.size(); ++n) {
        QString name;
        for (qsizetype i = 1; i < pieces.size(); ++i) {
            if (pieces[i] == kBarcodeNameToken) {
                QString value;
                if (barcodes.firstBarcode)
                    value = SafeNameFromBarcode(barcodes.firstBarcode(aryDocs[n - 1]));
                name += value.isEmpty() ? SafeNameFromBarcode(barcodes.fallback) : value;
                continue;
            }
            name += Piece(pieces[i], n, clock);
        }
        names.push_back(name);
    }
    if (HasBarcodePiece(text))
        MakeUnique(names);
    return names;
}

QStringList MakeNewDocumentNamesForSystem(const QString& variant, const QStringList& aryDocs,
                                          const QString& batchName) {
    if (variant != kSystemNameBatchPrefix)
        return aryDocs;
    QStringList names;
    names.reserve(aryDocs.size());
    for (const QString& doc : aryDocs)
        names.push_back(batchName + u'_' + doc);
    return names;
}

NamingCheck CheckNaming(ReNameType type, const QString& formatOrVariant, const QStringList& aryDocs,
                        const QString& batchName, const NamingClock& clock,
                        const QStringList& previousNames, const BarcodeNaming& barcodes) {
    NamingCheck check;
    const QString format = formatOrVariant.trimmed();
    if (type == ReNameType::UserDefined) {
        if (format.isEmpty()) {
            check.Error = kFormatEmptyText;
            return check;
        }
        if (aryDocs.size() > 1 && !HasCounter(format) && !HasBarcodePiece(format)) {
            check.Error = kFormatNeedsCounterText;
            return check;
        }
        check.NewDocumentNames =
            MakeNewDocumentNamesForUserDefinition(format, aryDocs, clock, barcodes)
                .value_or(previousNames);
    } else {
        check.NewDocumentNames = MakeNewDocumentNamesForSystem(formatOrVariant, aryDocs, batchName);
    }

    // Names become file and folder names under the export folder: one per
    // document, and none that is empty or climbs out of it.
    if (check.NewDocumentNames.size() != aryDocs.size()) {
        check.Error = kUnusableNameText;
        return check;
    }
    QSet<QString> seen;
    seen.reserve(check.NewDocumentNames.size());
    for (const QString& name : check.NewDocumentNames) {
        if (!IsUsableNewDocumentName(name)) {
            check.Error = kUnusableNameText;
            return check;
        }
        if (seen.contains(name)) {
            check.Error = kDuplicateNameText;
            return check;
        }
        seen.insert(name);
    }
    check.Passed = true;
    return check;
}

} // namespace ll::docstore
