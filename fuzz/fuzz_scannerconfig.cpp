// ScannerConfig.xml: loading, the scanner options and every profile's values,
// and what an edit writes back, which must read again.
#include "FuzzSupport.h"
#include "scanning/ScanSettingHelper.h"
#include "scanning/ScannerConfig.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ll::fuzz::WriteInput(QStringLiteral("ScannerConfig.xml"), data, size);
    ll::scanning::ScanSettingHelper helper; // reads the file
    ll::core::Expected<ll::scanning::ScannerConfig> config =
        ll::scanning::ScannerConfig::Load(ll::scanning::ScannerConfig::Path());
    if (!config)
        return 0;
    config->SetOption(ll::scanning::ScannerOption::Resolution, QStringLiteral("300 & <x>"));
    if (config->AddProfile(config->NewProfileName()))
        config->SetProfileValues(
            config->Profiles().back().name,
            {{ll::scanning::ProfileKey::AutoRotate, QStringLiteral("不旋转")}});
    const ll::core::Expected<QByteArray> bytes = config->Bytes();
    if (bytes && !ll::scanning::ScannerConfig::FromBytes(*bytes))
        std::abort(); // an edit made a file that does not read
    return 0;
}
