#include "scanning/SourceKinds.h"

#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace ll::scanning {
namespace {

using K = SourceKind;

struct Entry {
    const char* name;
    SourceKind kind;
};

// A device's source-related options as its backend builds them, and the
// entries we expect to set for flatbed, feeder and both sides.
struct Device {
    const char* backend;
    std::vector<Entry> sources;
    bool duplexSwitch = false; // a boolean "duplex" option
    std::vector<Entry> feederModes = {};
    const char* flatbed = "";
    const char* feeder = "";
    const char* duplex = "";
    DuplexPath path = DuplexPath::None;
    const char* simplexMode = "";
    const char* duplexMode = "";
};

// Where each list comes from. Unless noted, the SANE backends' sources as
// mirrored in github.com/enthdegree/sane-backends (commit e0e67680, a 2021
// copy of sane-project/backends):
//   fujitsu       backend/fujitsu.c, init source option (fi-7260: flatbed,
//                 back and duplex; sheet-fed models with a return path add
//                 the Card entries)
//   canon_dr      backend/canon_dr.c, init source option (card slot models)
//   epjitsu       backend/epjitsu.c, init source option
//   kodak         backend/kodak.c, init source option
//   avision       backend/avision.c, add_source_mode calls (flatbed model
//                 with light box, feeder and interlaced duplex)
//   pixma         backend/pixma/pixma.c, "setup paper source"
//   epson2        backend/epson2-ops.c (source list), backend/epson2.c
//                 (adf-mode Simplex/Duplex)
//   epsonds       backend/epsonds-ops.c (source list), backend/epsonds.c
//                 (adf-mode)
//   kodakaio      backend/kodakaio.c (source list and adf-mode)
//   magicolor     backend/magicolor.c (source list and adf-mode)
//   genesys       backend/genesys/genesys.h STR_* and genesys.cpp
//   hp5590        backend/hp5590.c sources_list
//   escl          backend/escl/escl_capabilities.c Sources[]
//   plustek       backend/plustek.c source_list
//   mustek_usb2   backend/mustek_usb2.c source_list
//   hp3900        backend/hp3900_sane.c bknd_sources
//   hp            backend/hp-option.c _scan_types
//   umax          backend/umax.c source_list
//   coolscan      backend/coolscan.c (LS-30 slide feeder)
//   xerox_mfp     backend/xerox_mfp.c doc_sources
//   kvs1025       backend/kvs1025_opt.c go_scan_source_list, "duplex" bool
//                 (backend/kvs1025.h SANE_NAME_DUPLEX)
//   kvs40xx       backend/kvs40xx_opt.c source_list, "duplex" bool
//   test          backend/test.c source_list
// and elsewhere:
//   airscan       github.com/alexpevzner/sane-airscan (commit a5adee8),
//                 airscan.h OPTVAL_SOURCE_*
//   hpaio         hplip 3.16 as mirrored in github.com/jianglei12138/hplip
//                 (commit ae5ae05): scan/sane/sclpml.c (source list from
//                 common.h STR_ADF_MODE_*, "duplex" bool), bb_ledm.c
//                 (LEDM devices), marvell.c
//   brother3      brscan3, Brother MFC-7320: scanimage -A quoted in
//                 https://github.com/sbs20/scanservjs/issues/103
//   brother4      brscan4, Brother ADS-1600W: scanimage -A quoted in
//                 https://github.com/PhilippMundhenk/BrotherScannerDocker/issues/77
const std::vector<Device>& Devices() {
    static const std::vector<Device> devices = {
        {.backend = "fujitsu fi-7260",
         .sources = {{"Flatbed", K::Flatbed},
                     {"ADF Front", K::FeederFront},
                     {"ADF Back", K::FeederBack},
                     {"ADF Duplex", K::FeederDuplex}},
         .flatbed = "Flatbed",
         .feeder = "ADF Front",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        {.backend = "canon_dr",
         .sources = {{"ADF Front", K::FeederFront},
                     {"ADF Back", K::FeederBack},
                     {"ADF Duplex", K::FeederDuplex},
                     {"Card Front", K::FeederFront},
                     {"Card Back", K::FeederBack},
                     {"Card Duplex", K::FeederDuplex}},
         .feeder = "ADF Front",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        {.backend = "epjitsu",
         .sources = {{"Flatbed", K::Flatbed},
                     {"ADF Front", K::FeederFront},
                     {"ADF Back", K::FeederBack},
                     {"ADF Duplex", K::FeederDuplex}},
         .flatbed = "Flatbed",
         .feeder = "ADF Front",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        {.backend = "kodak",
         .sources = {{"ADF Front", K::FeederFront},
                     {"ADF Back", K::FeederBack},
                     {"ADF Duplex", K::FeederDuplex}},
         .feeder = "ADF Front",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        {.backend = "avision",
         .sources = {{"Normal", K::Flatbed},
                     {"Transparency", K::Film},
                     {"ADF Front", K::FeederFront},
                     {"ADF Back", K::FeederBack},
                     {"ADF Duplex", K::FeederDuplex}},
         .flatbed = "Normal",
         .feeder = "ADF Front",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        {.backend = "pixma",
         .sources = {{"Flatbed", K::Flatbed},
                     {"Automatic Document Feeder", K::FeederFront},
                     {"ADF Duplex", K::FeederDuplex},
                     {"Transparency Unit", K::Film}},
         .flatbed = "Flatbed",
         .feeder = "Automatic Document Feeder",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        {.backend = "epson2",
         .sources = {{"Flatbed", K::Flatbed},
                     {"Automatic Document Feeder", K::FeederFront},
                     {"Transparency Unit", K::Film},
                     {"TPU8x10", K::Film}},
         .feederModes = {{"Simplex", K::FeederFront}, {"Duplex", K::FeederDuplex}},
         .flatbed = "Flatbed",
         .feeder = "Automatic Document Feeder",
         .path = DuplexPath::FeederMode,
         .simplexMode = "Simplex",
         .duplexMode = "Duplex"},
        {.backend = "epsonds",
         .sources = {{"Flatbed", K::Flatbed}, {"Automatic Document Feeder", K::FeederFront}},
         .feederModes = {{"Simplex", K::FeederFront}, {"Duplex", K::FeederDuplex}},
         .flatbed = "Flatbed",
         .feeder = "Automatic Document Feeder",
         .path = DuplexPath::FeederMode,
         .simplexMode = "Simplex",
         .duplexMode = "Duplex"},
        // Its adf-mode is inactive while the glass is the source: no duplex
        // until the feeder is chosen.
        {.backend = "kodakaio on the glass",
         .sources = {{"Flatbed", K::Flatbed}, {"Automatic Document Feeder", K::FeederFront}},
         .flatbed = "Flatbed",
         .feeder = "Automatic Document Feeder"},
        {.backend = "magicolor",
         .sources = {{"Flatbed", K::Flatbed}, {"Automatic Document Feeder", K::FeederFront}},
         .feederModes = {{"Simplex", K::FeederFront}, {"Duplex", K::FeederDuplex}},
         .flatbed = "Flatbed",
         .feeder = "Automatic Document Feeder",
         .path = DuplexPath::FeederMode,
         .simplexMode = "Simplex",
         .duplexMode = "Duplex"},
        {.backend = "genesys",
         .sources = {{"Flatbed", K::Flatbed},
                     {"Transparency Adapter", K::Film},
                     {"Transparency Adapter Infrared", K::Film}},
         .flatbed = "Flatbed"},
        {.backend = "hp5590",
         .sources = {{"Flatbed", K::Flatbed},
                     {"ADF", K::FeederFront},
                     {"ADF Duplex", K::FeederDuplex},
                     {"TMA Slides", K::Film},
                     {"TMA Negatives", K::Film}},
         .flatbed = "Flatbed",
         .feeder = "ADF",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        {.backend = "escl",
         .sources = {{"Flatbed", K::Flatbed},
                     {"ADF", K::FeederFront},
                     {"ADF Duplex", K::FeederDuplex}},
         .flatbed = "Flatbed",
         .feeder = "ADF",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        {.backend = "airscan",
         .sources = {{"Flatbed", K::Flatbed},
                     {"ADF", K::FeederFront},
                     {"ADF Duplex", K::FeederDuplex}},
         .flatbed = "Flatbed",
         .feeder = "ADF",
         .duplex = "ADF Duplex",
         .path = DuplexPath::Source},
        // "Auto" (whichever holds paper) comes first and is not the glass.
        {.backend = "hpaio SCL/PML",
         .sources = {{"Auto", K::Unknown}, {"Flatbed", K::Flatbed}, {"ADF", K::FeederFront}},
         .duplexSwitch = true,
         .flatbed = "Flatbed",
         .feeder = "ADF",
         .path = DuplexPath::FeederAndSwitch},
        {.backend = "hpaio LEDM",
         .sources = {{"Flatbed", K::Flatbed}, {"ADF", K::FeederFront}, {"Duplex", K::FeederDuplex}},
         .flatbed = "Flatbed",
         .feeder = "ADF",
         .duplex = "Duplex",
         .path = DuplexPath::Source},
        {.backend = "hpaio Marvell",
         .sources = {{"ADF", K::FeederFront}, {"Flatbed", K::Flatbed}},
         .flatbed = "Flatbed",
         .feeder = "ADF"},
        {.backend = "brother3 MFC-7320",
         .sources = {{"FlatBed", K::Flatbed},
                     {"Automatic Document Feeder(left aligned)", K::FeederFront},
                     {"Automatic Document Feeder(centrally aligned)", K::FeederFront}},
         .flatbed = "FlatBed",
         .feeder = "Automatic Document Feeder(left aligned)"},
        {.backend = "brother4 ADS-1600W",
         .sources = {{"Automatic Document Feeder(left aligned)", K::FeederFront},
                     {"Automatic Document Feeder(left aligned,Duplex)", K::FeederDuplex},
                     {"Automatic Document Feeder(centrally aligned)", K::FeederFront},
                     {"Automatic Document Feeder(centrally aligned,Duplex)", K::FeederDuplex}},
         .feeder = "Automatic Document Feeder(left aligned)",
         .duplex = "Automatic Document Feeder(left aligned,Duplex)",
         .path = DuplexPath::Source},
        {.backend = "plustek",
         .sources = {{"Normal", K::Flatbed}, {"Transparency", K::Film}, {"Negative", K::Film}},
         .flatbed = "Normal"},
        {.backend = "mustek_usb2",
         .sources = {{"Reflective", K::Flatbed}, {"Positive", K::Film}, {"Negative", K::Film}},
         .flatbed = "Reflective"},
        {.backend = "hp3900",
         .sources = {{"Flatbed", K::Flatbed}, {"Slide", K::Film}, {"Negative", K::Film}},
         .flatbed = "Flatbed"},
        {.backend = "hp",
         .sources = {{"Normal", K::Flatbed}, {"ADF", K::FeederFront}, {"XPA", K::Film}},
         .flatbed = "Normal",
         .feeder = "ADF"},
        {.backend = "umax",
         .sources = {{"Flatbed", K::Flatbed},
                     {"Automatic Document Feeder", K::FeederFront},
                     {"Transparency Adapter", K::Film}},
         .flatbed = "Flatbed",
         .feeder = "Automatic Document Feeder"},
        // A slide feeder is film, not paper: no flatbed and no feeder.
        {.backend = "coolscan",
         .sources = {{"Slide", K::Film}, {"Automatic Slide Feeder", K::Film}}},
        {.backend = "xerox_mfp",
         .sources = {{"Flatbed", K::Flatbed}, {"ADF", K::FeederFront}, {"Auto", K::Unknown}},
         .flatbed = "Flatbed",
         .feeder = "ADF"},
        {.backend = "kvs1025",
         .sources = {{"adf", K::FeederFront}, {"fb", K::Flatbed}},
         .duplexSwitch = true,
         .flatbed = "fb",
         .feeder = "adf",
         .path = DuplexPath::FeederAndSwitch},
        {.backend = "kvs40xx",
         .sources = {{"adf", K::FeederFront}, {"fb", K::Flatbed}},
         .duplexSwitch = true,
         .flatbed = "fb",
         .feeder = "adf",
         .path = DuplexPath::FeederAndSwitch},
        {.backend = "test",
         .sources = {{"Flatbed", K::Flatbed}, {"Automatic Document Feeder", K::FeederFront}},
         .flatbed = "Flatbed",
         .feeder = "Automatic Document Feeder"},
    };
    return devices;
}

SourceOffer OfferOf(const Device& device) {
    SourceOffer offer;
    for (const Entry& e : device.sources)
        offer.sources.push_back(QString::fromUtf8(e.name));
    offer.duplexSwitch = device.duplexSwitch;
    for (const Entry& e : device.feederModes)
        offer.feederModes.push_back(QString::fromUtf8(e.name));
    return offer;
}

TEST(SourceKindsTest, RealBackendEntriesReadAsWhatTheyMean) {
    for (const Device& device : Devices()) {
        SCOPED_TRACE(device.backend);
        for (const std::vector<Entry>* list : {&device.sources, &device.feederModes})
            for (const Entry& entry : *list)
                EXPECT_EQ(ClassifySource(QString::fromUtf8(entry.name)), entry.kind) << entry.name;
    }
}

TEST(SourceKindsTest, RealBackendsGetTheirFlatbedFeederAndDuplex) {
    for (const Device& device : Devices()) {
        SCOPED_TRACE(device.backend);
        const SourcePicks picks = PickSources(OfferOf(device));
        EXPECT_EQ(picks.flatbed.toStdString(), device.flatbed);
        EXPECT_EQ(picks.feeder.toStdString(), device.feeder);
        EXPECT_EQ(picks.duplex.toStdString(), device.duplex);
        EXPECT_EQ(picks.duplexPath, device.path);
        EXPECT_EQ(picks.simplexMode.toStdString(), device.simplexMode);
        EXPECT_EQ(picks.duplexMode.toStdString(), device.duplexMode);
    }
}

// Names other drivers give their sources, and spellings of the same words.
TEST(SourceKindsTest, OtherNamesAndSpellings) {
    const Entry cases[] = {
        {"DP", K::FeederDuplex},
        {"2-sided (Binding Top)", K::FeederDuplex},
        {"ADF Simplex", K::FeederFront},
        {"Simplex", K::FeederFront},
        {"Document Table", K::Flatbed},
        {"Platen", K::Flatbed},
        {"Film", K::Film},
        {"Camera", K::Unknown},
        {"ADFDuplex", K::FeederDuplex},
        {"Adf", K::FeederFront},
        {"FLATBED", K::Flatbed},
        {"Flat bed", K::Flatbed},
        {"  adf-front ", K::FeederFront},
        // Whole words only: these hold "back", "fb" or "adf" inside a word.
        {"Feedback", K::Unknown},
        {"Fbx", K::Unknown},
        {"Roadfront", K::Unknown},
        {"", K::Unknown},
    };
    for (const Entry& entry : cases)
        EXPECT_EQ(ClassifySource(QString::fromUtf8(entry.name)), entry.kind) << entry.name;
}

TEST(SourceKindsTest, BackOnlyEntryIsNeverTheFeeder) {
    SourcePicks picks = PickSources({.sources = {"Flatbed", "ADF Back"}});
    EXPECT_EQ(picks.flatbed.toStdString(), "Flatbed");
    EXPECT_TRUE(picks.feeder.isEmpty());
    EXPECT_EQ(picks.duplexPath, DuplexPath::None);

    picks = PickSources({.sources = {"ADF Back", "ADF Duplex"}});
    EXPECT_TRUE(picks.feeder.isEmpty());
    EXPECT_EQ(picks.duplex.toStdString(), "ADF Duplex");
    EXPECT_TRUE(IsFeederKind(ClassifySource("ADF Back")));
}

// A name we cannot read stands for the glass only when no entry is known as
// one, and film or back entries never do.
TEST(SourceKindsTest, UnreadableEntryIsTheGlassOnlyWithoutAKnownOne) {
    auto flatbed = [](std::vector<QString> sources) {
        return PickSources({.sources = std::move(sources)}).flatbed.toStdString();
    };
    EXPECT_EQ(flatbed({"Transparency Unit", "ADF Back", "Opaque", "ADF"}), "Opaque");
    EXPECT_EQ(flatbed({"Opaque", "Platen"}), "Platen");
    EXPECT_EQ(flatbed({"Transparency Unit", "ADF"}), "");
}

} // namespace
} // namespace ll::scanning
