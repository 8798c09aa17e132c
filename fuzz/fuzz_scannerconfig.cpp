// ScannerConfig.xml: loading, the scanner options and every profile's values.
#include "FuzzSupport.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/ScannerConfigFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ll::fuzz::WriteInput(QStringLiteral("ScannerConfig.xml"), data, size);
    ll::scanning::ScanSettingHelper helper; // reads the file
    QDomDocument document;
    if (ll::scanning::ScannerConfigFile::Load(ll::scanning::ScannerConfigFile::Path(), &document) ==
        ll::scanning::ScannerConfigFile::LoadStatus::Loaded) {
        ll::scanning::ScannerConfigFile::GetNewName(document);
        ll::scanning::ScannerConfigFile::SelectSingle(document,
                                                      QStringLiteral("Setting/Scanners/Scanner"));
    }
    return 0;
}
