#pragma once

#include <QString>

namespace Recording {

// What a walk over the top-level boxes of a fragmented MPEG-4 file finds.
struct Mp4FragmentScan {
    // Whole `moof` + `mdat` pairs.
    int fragments = 0;
    // Where the file should end to hold only whole boxes and fragments.
    qint64 wholeLength = 0;
    qint64 fileLength = 0;
};

// Walks the file's top-level boxes up to the first one cut short.
Mp4FragmentScan scanMp4Fragments(const QString& path);

} // namespace Recording
