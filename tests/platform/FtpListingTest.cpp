// Lines of the two listing forms an FTP server may send.
#include <gtest/gtest.h>

#include "platform/Ftp.h"

namespace {

// Each row goes to the parser its machine flag picks. Where the parser refuses the line, only that
// refusal is checked, so the last three columns of such a row are fillers.
TEST(FtpListing, MachineAndUnixLinesNameFilesAndFolders) {
    const struct {
        bool machine;
        const char* line;
        bool entry;
        // Blanks inside a name survive, even two in a row, while a line ending of CR or CR LF is
        // cut off.
        const char* name;
        bool folder;
        // -1 stands for a size that is not known. A folder gets it even when its line gives a
        // number, such as 4096, and so does a file whose size is absent or not all digits, such as
        // 12x.
        int64_t size;
    } cases[] = {
        {true, "type=file;size=1024;modify=20200101000000;perm=r; readme.txt.105\r\n", true, "readme.txt.105", false, 1024},
        {true, "Type=DIR;Size=0;perm=el; version105", true, "version105", true, -1},
        {true, "type=file;perm=r; a name with spaces.txt", true, "a name with spaces.txt", false, -1},
        {true, "type=file;size=12x; odd size", true, "odd size", false, -1},
        {true, "type=cdir; .", false, "", false, 0},
        {true, "type=pdir; ..", false, "", false, 0},
        {true, "type=OS.unix=slink:/x; link", false, "", false, 0},
        {true, "no facts here", false, "", false, 0},
        {true, "type=file;size=5;", false, "", false, 0},
        {false, "-rw-r--r--   1 owner group      1234 Jan 01 12:00 readme.txt.105", true, "readme.txt.105", false, 1234},
        {false, "drwxr-xr-x   2 owner group      4096 Jan 01  2020 version105\r", true, "version105", true, -1},
        {false, "-rw-r--r-- 1 o g 7 Jan 01 12:00 two  blanks", true, "two  blanks", false, 7},
        {false, "drwxr-xr-x 2 o g 4096 Jan 01 12:00 ..", false, "", false, 0},
        {false, "lrwxrwxrwx 1 o g 4 Jan 01 2020 link -> x", false, "", false, 0},
        {false, "total 8", false, "", false, 0},
        {false, "-rw-r--r-- 1 o g 7 Jan", false, "", false, 0},
    };
    for (const auto& c : cases) {
        // A fresh entry for each row, so nothing left from the row before can satisfy a check.
        platform::FtpEntry e;
        const bool ok = c.machine ? platform::ParseMlsdLine(c.line, e) : platform::ParseListLine(c.line, e);
        ASSERT_EQ(ok, c.entry) << c.line;
        if (!ok) continue;
        EXPECT_EQ(e.name, c.name) << c.line;
        EXPECT_EQ(e.isDirectory, c.folder) << c.line;
        EXPECT_EQ(e.size, c.size) << c.line;
    }
}

}  // namespace
