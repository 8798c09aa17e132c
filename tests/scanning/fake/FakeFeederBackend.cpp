// A SANE backend for the tests ("llfake", one device "llfake:0"): a sheet
// feeder with a double-feed detection as some document scanners have it
// (fujitsu): a "df-action" choice and a read-only "double-feed" sensor that
// is raised when the device stops on two sheets at once, the run itself
// ending with SANE_STATUS_JAMMED. Its feeder holds three 8 x 8 gray sheets
// for each run; two settable options of its own stop a run:
//   "stop-sheet"  the sheet (1, 2, ...) at which the device stops; 0 never;
//   "stop-double" whether that stop is a double feed (else a plain jam).
// SANE's dll backend loads it from LD_LIBRARY_PATH as libsane-llfake.so.1.
#include <cstring>
#include <sane/sane.h>
#include <sane/saneopts.h>

namespace {

// Values serve as SANE option numbers, as indexes into descriptors and as the cases of
// sane_llfake_control_option. kCount must stay first, since SANE defines option 0 as the number of
// options, and kOptions last, since it sizes the table. A new option also needs an entry in
// Describe.
enum Option {
    kCount,
    kSource,
    kMode,
    kResolution,
    kDfAction,
    kDoubleFeed,
    kStopSheet,
    kStopDouble,
    kOptions
};

constexpr int kSheets = 3;
constexpr int kSide = 8;

// The closing nullptr ends the list both for SANE frontends and for InList, which has no other
// bound.
SANE_String_Const sources[] = {"Flatbed", "ADF Front", nullptr};
SANE_String_Const modes[] = {"Gray", nullptr};
SANE_String_Const dfActions[] = {"Default", "Continue", "Stop", nullptr};
const SANE_Range resolutionRange{50, 600, 1};
const SANE_Range sheetRange{0, 100, 1};

// Filled by Describe during sane_llfake_init; frontends get pointers into this table, so it has to
// be static.
SANE_Option_Descriptor descriptors[kOptions];

// The one device there is; its address is the handle, and the entry points use this object
// directly. Option values outlive a close and a new open, so a test must set the ones it depends
// on.
struct Device {
    bool open = false;
    char source[16] = "ADF Front";
    char mode[8] = "Gray";
    char dfAction[16] = "Default";
    SANE_Word resolution = 100;
    SANE_Word stopSheet = 0;
    SANE_Bool stopDouble = SANE_FALSE;
    SANE_Bool doubleFeed = SANE_FALSE; // the sensor
    int sheet = 0;                     // sheets taken in this run
    // Starts true so that the first sane_start resets the sheet count.
    bool runEnded = true;
    bool scanning = false;
    int sent = 0; // bytes of the page handed out
} device;

// Named "0": the dll backend puts "llfake:" in front.
const SANE_Device deviceInfo{"0", "Ledgerline", "Fake feeder", "sheetfed scanner"};
const SANE_Device* deviceList[] = {&deviceInfo, nullptr};

// Safe to repeat: the helpers assign cap afresh before SANE_CAP_ADVANCED is added to it.
void Describe() {
    auto text = [](Option o, const char* name, SANE_String_Const* list) {
        SANE_Option_Descriptor& d = descriptors[o];
        d.name = d.title = d.desc = name;
        d.type = SANE_TYPE_STRING;
        d.size = 16;
        d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
        d.constraint.string_list = list;
    };
    auto number = [](Option o, const char* name, const SANE_Range* range) {
        SANE_Option_Descriptor& d = descriptors[o];
        d.name = d.title = d.desc = name;
        d.type = SANE_TYPE_INT;
        d.size = sizeof(SANE_Word);
        d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        d.constraint_type = SANE_CONSTRAINT_RANGE;
        d.constraint.range = range;
    };
    // The capability is a parameter because the two flags differ: without SANE_CAP_SOFT_SELECT an
    // option can be read, but setting it fails in sane_llfake_control_option.
    auto flag = [](Option o, const char* name, SANE_Int cap) {
        SANE_Option_Descriptor& d = descriptors[o];
        d.name = d.title = d.desc = name;
        d.type = SANE_TYPE_BOOL;
        d.size = sizeof(SANE_Word);
        d.cap = cap;
        d.constraint_type = SANE_CONSTRAINT_NONE;
    };
    descriptors[kCount] = SANE_Option_Descriptor{};
    descriptors[kCount].name = "";
    descriptors[kCount].title = SANE_TITLE_NUM_OPTIONS;
    descriptors[kCount].type = SANE_TYPE_INT;
    descriptors[kCount].size = sizeof(SANE_Word);
    descriptors[kCount].cap = SANE_CAP_SOFT_DETECT;
    text(kSource, SANE_NAME_SCAN_SOURCE, sources);
    text(kMode, SANE_NAME_SCAN_MODE, modes);
    number(kResolution, SANE_NAME_SCAN_RESOLUTION, &resolutionRange);
    descriptors[kResolution].unit = SANE_UNIT_DPI;
    text(kDfAction, "df-action", dfActions);
    descriptors[kDfAction].cap |= SANE_CAP_ADVANCED;
    // As fujitsu offers it: read by the software, set by the hardware.
    flag(kDoubleFeed, "double-feed",
         SANE_CAP_SOFT_DETECT | SANE_CAP_HARD_SELECT | SANE_CAP_ADVANCED);
    number(kStopSheet, "stop-sheet", &sheetRange);
    flag(kStopDouble, "stop-double", SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT);
}

bool InList(SANE_String_Const* list, const char* value) {
    for (; *list; ++list)
        if (std::strcmp(*list, value) == 0)
            return true;
    return false;
}

} // namespace

extern "C" {

// The entry points carry the backend's name because the dll backend looks them up as sane_llfake_
// plus the call.
SANE_Status sane_llfake_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version)
        *version = SANE_VERSION_CODE(1, 0, 0);
    Describe();
    return SANE_STATUS_GOOD;
}

void sane_llfake_exit() {}

SANE_Status sane_llfake_get_devices(const SANE_Device*** list, SANE_Bool) {
    *list = deviceList;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_llfake_open(SANE_String_Const name, SANE_Handle* handle) {
    // An empty name is accepted too, as SANE's way to ask for a default device.
    if (name[0] && std::strcmp(name, deviceInfo.name) != 0)
        return SANE_STATUS_INVAL;
    if (device.open)
        return SANE_STATUS_DEVICE_BUSY;
    device.open = true;
    // A run left unfinished before a close must not continue, so the next start counts from sheet
    // 1 again.
    device.runEnded = true;
    device.scanning = false;
    *handle = &device;
    return SANE_STATUS_GOOD;
}

void sane_llfake_close(SANE_Handle) {
    device.open = false;
}

const SANE_Option_Descriptor* sane_llfake_get_option_descriptor(SANE_Handle, SANE_Int option) {
    return option >= 0 && option < kOptions ? &descriptors[option] : nullptr;
}

// Info stays 0 even after a set, so the frontend is never told to reload options or parameters.
SANE_Status sane_llfake_control_option(SANE_Handle, SANE_Int option, SANE_Action action,
                                       void* value, SANE_Int* info) {
    if (info)
        *info = 0;
    if (option < 0 || option >= kOptions)
        return SANE_STATUS_INVAL;
    // Two views of one buffer; the option's type decides which applies, a word for numbers and
    // flags, characters for strings.
    auto* word = static_cast<SANE_Word*>(value);
    auto* text = static_cast<char*>(value);
    if (action == SANE_ACTION_GET_VALUE) {
        switch (option) {
        case kCount:
            *word = kOptions;
            break;
        case kSource:
            std::strcpy(text, device.source);
            break;
        case kMode:
            std::strcpy(text, device.mode);
            break;
        case kResolution:
            *word = device.resolution;
            break;
        case kDfAction:
            std::strcpy(text, device.dfAction);
            break;
        case kDoubleFeed:
            *word = device.doubleFeed;
            break;
        case kStopSheet:
            *word = device.stopSheet;
            break;
        case kStopDouble:
            *word = device.stopDouble;
            break;
        }
        return SANE_STATUS_GOOD;
    }
    // Turns down setting the option count and the double-feed sensor, which lack
    // SANE_CAP_SOFT_SELECT, as well as automatic setting of any option.
    if (action != SANE_ACTION_SET_VALUE || !(descriptors[option].cap & SANE_CAP_SOFT_SELECT))
        return SANE_STATUS_INVAL;
    switch (option) {
    case kSource:
        if (!InList(sources, text))
            return SANE_STATUS_INVAL;
        // The list check has to come first, as it bounds the copy: the longest entry, "ADF Front",
        // takes 10 bytes with its terminator, and the field holds 16.
        std::strcpy(device.source, text);
        break;
    case kMode:
        if (!InList(modes, text))
            return SANE_STATUS_INVAL;
        // Nothing to store: the only accepted value is the one device.mode already holds.
        break;
    case kResolution:
        device.resolution = *word;
        break;
    case kDfAction:
        if (!InList(dfActions, text))
            return SANE_STATUS_INVAL;
        // Kept for reading back only; sane_llfake_start decides on a stop from stopSheet, whatever
        // is chosen here.
        std::strcpy(device.dfAction, text);
        break;
    case kStopSheet:
        device.stopSheet = *word;
        break;
    case kStopDouble:
        device.stopDouble = *word;
        break;
    }
    return SANE_STATUS_GOOD;
}

SANE_Status sane_llfake_get_parameters(SANE_Handle, SANE_Parameters* p) {
    p->format = SANE_FRAME_GRAY;
    p->last_frame = SANE_TRUE;
    // At 8 bits of gray a pixel is one byte, so all three are 8 and a page is 64 bytes, the total
    // sane_llfake_read hands out. The resolution does not change this.
    p->bytes_per_line = p->pixels_per_line = p->lines = kSide;
    p->depth = 8;
    return SANE_STATUS_GOOD;
}

// Takes one sheet per call. With stop-sheet 2, the first call succeeds, the second returns
// SANE_STATUS_JAMMED and ends the run, and a third begins again at sheet 1. With stop-sheet 0,
// three calls succeed and the fourth returns SANE_STATUS_NO_DOCS.
SANE_Status sane_llfake_start(SANE_Handle) {
    if (device.runEnded) {
        device.sheet = 0;
        device.runEnded = false;
    }
    // The sensor describes the latest start only, so it must be read after a jam and before the
    // next start.
    device.doubleFeed = SANE_FALSE;
    const bool feeder = std::strcmp(device.source, "Flatbed") != 0;
    // Tested before the count goes up, so a stop-sheet above 3 is never reached from the feeder.
    // The flatbed has no such limit.
    if (feeder && device.sheet >= kSheets) {
        device.runEnded = true;
        return SANE_STATUS_NO_DOCS;
    }
    ++device.sheet;
    // The count is at least 1 here, which is why a stop-sheet of 0 never matches.
    if (device.sheet == device.stopSheet) {
        device.doubleFeed = device.stopDouble;
        device.runEnded = true;
        return SANE_STATUS_JAMMED;
    }
    device.scanning = true;
    device.sent = 0;
    return SANE_STATUS_GOOD;
}

SANE_Status sane_llfake_read(SANE_Handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    *length = 0;
    if (!device.scanning)
        return SANE_STATUS_CANCELLED;
    // A page may take several reads: with max 50 they give 50 bytes, then 14, then SANE_STATUS_EOF
    // with length 0.
    const int left = kSide * kSide - device.sent;
    if (left == 0)
        return SANE_STATUS_EOF;
    const int n = left < max ? left : max;
    // The fill value tells the sheets apart: 0x40, 0x80 and 0xC0 for sheets 1 to 3.
    std::memset(data, 0x40 * device.sheet, std::size_t(n));
    device.sent += n;
    *length = n;
    return SANE_STATUS_GOOD;
}

void sane_llfake_cancel(SANE_Handle) {
    // The end of the run, as the frontend ends it after its last page.
    if (device.scanning && device.sheet >= kSheets)
        device.runEnded = true;
    // Cancelling on an earlier sheet leaves the run open: after a cancel on sheet 1, the next
    // start takes sheet 2.
    device.scanning = false;
}

// Blocking reads are the only mode, so asking for them succeeds without any change.
SANE_Status sane_llfake_set_io_mode(SANE_Handle, SANE_Bool nonBlocking) {
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

SANE_Status sane_llfake_get_select_fd(SANE_Handle, SANE_Int*) {
    return SANE_STATUS_UNSUPPORTED;
}

} // extern "C"
