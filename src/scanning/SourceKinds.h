#pragma once

#include <QString>
#include <vector>

namespace ll::scanning {

// What one entry of a scanner's paper source list means. Backends name
// their sources freely ("ADF Front", "Automatic Document Feeder(left
// aligned,Duplex)", "FB", "Normal", "TMA Slides"...); this is the meaning
// behind the name.
enum class SourceKind {
    Flatbed,      // the glass
    FeederFront,  // the feeder, one side (the front, or the only side)
    FeederBack,   // the feeder, the reverse side only
    FeederDuplex, // the feeder, both sides
    Film,         // a transparency or film unit: light through the sheet
    Unknown,      // nothing we recognise ("Auto", "Camera")
};

// Reads an entry by its words, case-insensitively, whatever the punctuation
// and run-together capitals between them ("FlatBed", "TPU8x10").
SourceKind ClassifySource(const QString& entry);

// Any of the three feeder kinds: the sheets come through the feeder.
bool IsFeederKind(SourceKind kind);

// How a device scans both sides of a sheet.
enum class DuplexPath {
    None,
    Source,          // a source entry of its own
    FeederAndSwitch, // the feeder entry with the boolean "duplex" option on
    FeederMode,      // the feeder with the duplex entry of "adf-mode"
};

// The source-related options a device offers.
struct SourceOffer {
    std::vector<QString> sources{};     // the list of the "source" option
    bool duplexSwitch = false;          // a usable boolean "duplex" option
    std::vector<QString> feederModes{}; // the list of a usable "adf-mode" option
};

// The entries to set for each way of scanning; empty where the device has
// none.
struct SourcePicks {
    QString flatbed;
    QString feeder; // one side; never a back-only entry
    QString duplex; // both sides in one entry
    DuplexPath duplexPath = DuplexPath::None;
    QString simplexMode, duplexMode; // entries of "adf-mode"
};

SourcePicks PickSources(const SourceOffer& offer);

} // namespace ll::scanning
