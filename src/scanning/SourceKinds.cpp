#include "scanning/SourceKinds.h"

#include <array>
#include <string_view>

namespace ll::scanning {

namespace {

// One word, or two in a row, in lower case, and the kind they mark.
struct Pattern {
    std::array<std::string_view, 2> words;
    SourceKind kind;
};

// The words backends use in their source names.
constexpr Pattern kPatterns[] = {
    // Film and transparency units ("Transparency Adapter", "TPU8x10", "TMA
    // Negatives", "XPA", "Slide", "Positive").
    {{"transparency"}, SourceKind::Film},
    {{"tpu"}, SourceKind::Film},
    {{"tma"}, SourceKind::Film},
    {{"xpa"}, SourceKind::Film},
    {{"film"}, SourceKind::Film},
    {{"negative"}, SourceKind::Film},
    {{"negatives"}, SourceKind::Film},
    {{"positive"}, SourceKind::Film},
    {{"slide"}, SourceKind::Film},
    {{"slides"}, SourceKind::Film},
    // Both sides ("ADF Duplex", "Duplex", "DP", "2-sided").
    {{"duplex"}, SourceKind::FeederDuplex},
    {{"dp"}, SourceKind::FeederDuplex},
    {{"2", "sided"}, SourceKind::FeederDuplex},
    {{"two", "sided"}, SourceKind::FeederDuplex},
    {{"double", "sided"}, SourceKind::FeederDuplex},
    {{"both", "sides"}, SourceKind::FeederDuplex},
    // The reverse side alone ("ADF Back", "Card Back").
    {{"back"}, SourceKind::FeederBack},
    {{"rear"}, SourceKind::FeederBack},
    // The feeder ("ADF", "ADF Front", "Automatic Document Feeder", "adf",
    // "Simplex", and the card slot of Fujitsu and Canon sheet-fed devices).
    {{"adf"}, SourceKind::FeederFront},
    {{"feeder"}, SourceKind::FeederFront},
    {{"automatic", "document"}, SourceKind::FeederFront},
    {{"front"}, SourceKind::FeederFront},
    {{"simplex"}, SourceKind::FeederFront},
    {{"1", "sided"}, SourceKind::FeederFront},
    {{"card"}, SourceKind::FeederFront},
    // The glass ("Flatbed", "FlatBed", "FB", "Platen", "Normal",
    // "Reflective", "Document Table").
    {{"flatbed"}, SourceKind::Flatbed},
    {{"flat", "bed"}, SourceKind::Flatbed},
    {{"fb"}, SourceKind::Flatbed},
    {{"platen"}, SourceKind::Flatbed},
    {{"glass"}, SourceKind::Flatbed},
    {{"normal"}, SourceKind::Flatbed},
    {{"reflective"}, SourceKind::Flatbed},
    {{"document", "table"}, SourceKind::Flatbed},
};

// An entry with words of several kinds takes the first of them here: a
// slide feeder ("Automatic Slide Feeder") is a film unit, a feeder's both
// sides entry ("ADF Duplex") is duplex, its back entry ("ADF Back") is the
// back.
constexpr SourceKind kPrecedence[] = {SourceKind::Film, SourceKind::FeederDuplex,
                                      SourceKind::FeederBack, SourceKind::FeederFront,
                                      SourceKind::Flatbed};

// The entry's words in lower case. Anything but a letter or a digit
// separates words, and so do a change between letters and digits, a small
// letter followed by a capital ("FlatBed") and the last capital of a run
// followed by a small letter ("ADFDuplex").
std::vector<QString> Words(const QString& entry) {
    std::vector<QString> words;
    QString word;
    auto flush = [&] {
        if (!word.isEmpty())
            words.push_back(word.toLower());
        word.clear();
    };
    for (qsizetype i = 0; i < entry.size(); ++i) {
        const QChar c = entry[i];
        if (!c.isLetterOrNumber()) {
            flush();
            continue;
        }
        if (!word.isEmpty()) {
            const QChar previous = entry[i - 1];
            const bool digitsChange = previous.isDigit() != c.isDigit();
            const bool smallToCapital = previous.isLower() && c.isUpper();
            const bool capitalRunEnds =
                previous.isUpper() && c.isUpper() && i + 1 < entry.size() && entry[i + 1].isLower();
            if (digitsChange || smallToCapital || capitalRunEnds)
                flush();
        }
        word += c;
    }
    flush();
    return words;
}

bool Matches(const std::vector<QString>& words, const Pattern& pattern) {
    const std::size_t length = pattern.words[1].empty() ? 1 : 2;
    for (std::size_t start = 0; start + length <= words.size(); ++start) {
        bool all = true;
        for (std::size_t k = 0; k < length && all; ++k)
            all = words[start + k] ==
                  QLatin1String(pattern.words[k].data(), qsizetype(pattern.words[k].size()));
        if (all)
            return true;
    }
    return false;
}

} // namespace

SourceKind ClassifySource(const QString& entry) {
    const std::vector<QString> words = Words(entry);
    bool marked[int(SourceKind::Unknown)] = {};
    for (const Pattern& pattern : kPatterns)
        if (Matches(words, pattern))
            marked[int(pattern.kind)] = true;
    for (SourceKind kind : kPrecedence)
        if (marked[int(kind)])
            return kind;
    return SourceKind::Unknown;
}

bool IsFeederKind(SourceKind kind) {
    return kind == SourceKind::FeederFront || kind == SourceKind::FeederBack ||
           kind == SourceKind::FeederDuplex;
}

SourcePicks PickSources(const SourceOffer& offer) {
    SourcePicks picks;
    QString unnamed;
    // The first entry of each kind: backends list their main path first
    // (the feeder before the card slot, left-aligned before centred).
    for (const QString& entry : offer.sources) {
        QString* slot = nullptr;
        switch (ClassifySource(entry)) {
        case SourceKind::Flatbed:
            slot = &picks.flatbed;
            break;
        case SourceKind::FeederFront:
            slot = &picks.feeder;
            break;
        case SourceKind::FeederDuplex:
            slot = &picks.duplex;
            break;
        case SourceKind::Unknown:
            slot = &unnamed;
            break;
        // A back-only entry is no feeder for a batch: it scans the reverse of
        // each sheet and loses every front page, so it is never picked, not
        // even on a device without a front entry. Film needs its own light
        // and holder; it is never the glass.
        case SourceKind::FeederBack:
        case SourceKind::Film:
            break;
        }
        if (slot && slot->isEmpty())
            *slot = entry;
    }
    // Without a name we know for the glass, an entry we cannot read at all is
    // the likelier glass: it keeps such devices working as they did when any
    // entry that was not the feeder served as the flatbed.
    if (picks.flatbed.isEmpty())
        picks.flatbed = unnamed;

    for (const QString& mode : offer.feederModes) {
        const SourceKind kind = ClassifySource(mode);
        if (kind == SourceKind::FeederFront && picks.simplexMode.isEmpty())
            picks.simplexMode = mode;
        else if (kind == SourceKind::FeederDuplex && picks.duplexMode.isEmpty())
            picks.duplexMode = mode;
    }

    if (!picks.duplex.isEmpty())
        picks.duplexPath = DuplexPath::Source;
    else if (offer.duplexSwitch)
        picks.duplexPath = DuplexPath::FeederAndSwitch;
    else if (!picks.duplexMode.isEmpty())
        picks.duplexPath = DuplexPath::FeederMode;
    return picks;
}

} // namespace ll::scanning
