// Object catalogues of any bytes: the input, cut at bytes 0x01, becomes "categories.ini", the
// category file "a.ini", "facilities.ini", "sponsors.ini" and the icon "i.tga"; the catalogue is
// read from them and every definition must sit in its own slot with a footprint that fits.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/park/ObjectCatalogue.h"
#include "platform/DebugOutput.h"
#include "platform/FileSystem.h"
#include "platform/Ini.h"

namespace {

// Aborting makes the fuzzer report the input that broke a rule.
void Check(bool ok) {
    if (!ok) std::abort();
}

// Creates the folder tree on the first call only; the process id keeps parallel runs apart. The
// string is never freed, since the exit handler still reads its path.
const std::string& Folder() {
    static const std::string* root = [] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        auto* r = new std::string(std::string(dir) + "/quarby-fuzz-catalogue-" + std::to_string(getpid()));
        platform::SetDebugOutputSink([](const char*) {});
        platform::CreateDirectory(*r);
        platform::CreateDirectory(*r + "/data");
        platform::CreateDirectory(*r + "/data/objects");
        // Files go first and then folders from the inside out, because rmdir removes only empty
        // ones.
        std::atexit([] {
            for (const char* f : {"categories.ini", "a.ini", "facilities.ini", "sponsors.ini", "i.tga", "i.cd"})
                unlink((*root + "/data/objects/" + f).c_str());
            rmdir((*root + "/data/objects").c_str());
            rmdir((*root + "/data").c_str());
            rmdir(root->c_str());
        });
        return r;
    }();
    return *root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string objects = Folder() + "/data/objects/";
    const std::string text(reinterpret_cast<const char*>(data), size);
    const char* names[5] = {"categories.ini", "a.ini", "facilities.ini", "sponsors.ini", "i.tga"};
    size_t at = 0;
    for (const char* name : names) {
        size_t end = text.find('\x01', at);
        if (end == std::string::npos) end = text.size();
        // For example, "A", 0x01, "B" writes "A" and "B" to the first two files. The second pass
        // finds no separator, so at becomes 4 in a text of 3; the size test then gives the other
        // files empty parts, where substr would throw.
        const std::string part = at <= text.size() ? text.substr(at, end - at) : std::string();
        platform::WriteWholeFile(objects + name, std::vector<uint8_t>(part.begin(), part.end()));
        at = end + 1;
    }
    // A file left by an earlier input would otherwise carry over into this one.
    unlink((objects + "i.cd").c_str());
    // The file names are the same on each run, so cached contents of the previous input must go
    // before loading.
    platform::ClearProfileCache();
    LoadObjectCatalogueFrom(Folder());
    const ObjectCatalogue& c = GetObjectCatalogue();
    for (int32_t slot = 0; slot < kDefinitionSlots; ++slot) {
        const CObjectDefinition* d = c.definitions[slot].get();
        if (!d) continue;
        Check(d->slot == slot);
        Check(d->width >= 1 && d->width <= 20 && d->depth >= 1 && d->depth <= 20);
        Check(d->name.size() <= 99);
    }
    for (const auto* bank : {&c.buildCategories, &c.facilityCategories})
        for (const BuildCategory& cat : *bank) {
            Check(cat.itemCount == int32_t(cat.items.size()));
            for (const BuildMenuItem& item : cat.items) Check(item.icon && item.variantCount >= 0 && item.variantCount <= 10);
        }
    // Drops the definitions so that the next input starts without them.
    ReleaseObjectCatalogue();
    return 0;
}
