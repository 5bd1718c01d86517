#pragma once
// The entry functions of the fuzz targets (fuzz/), shared with the plain test that
// replays the seed corpora and every input a fuzzer once broke (FuzzReplayTest). Each
// runs the real code on one input in a scratch folder of its own and checks what must
// hold whatever the input; the answer is "" or what went wrong.
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzentry {

// ReadKeyValueFile with ':' and '=' against a plain reading of the same bytes,
// DiffKeyValueMaps, and manifest numbers against wcstol.
std::string KeyValueReader(const uint8_t* data, size_t size);

// ReadLauncherConfig: texts, flags and rectangles against the file's lines and swscanf.
std::string LauncherConfigLoad(const uint8_t* data, size_t size);

// A saved list, a published list (served on 127.0.0.1) and an installation made from
// control bytes; FindMissingLaunchFiles, CompareLaunchLists, DownloadQueuedFiles and
// VerifyLaunchFiles must touch nothing outside the installation, queue only safe paths,
// and leave only listed files whose content matches.
std::string LaunchLists(const uint8_t* data, size_t size);

// UnzipToDirectory into a folder: nothing may be written outside it, and the current
// folder is the same afterwards.
std::string Unzip(const uint8_t* data, size_t size);

// One answer of a resource host, raw bytes from the status line on, for DownloadFile
// and DownloadWithProgress: a failed transfer leaves no destination file, a successful
// one leaves it, redirections end, and nothing else is written.
std::string HttpAnswer(const uint8_t* data, size_t size);

// Input byte 0 chooses: a blob index for ReadBlobIndex (read back alike once written
// again), a store chunk for DecodeChunk (only exactly the bytes asked for come out), or
// bytes for the chunker at small sizes (cuts within bounds, the same fed in pieces).
std::string CasyncFormats(const uint8_t* data, size_t size);

// The separator of the sections of a LaunchLists input.
inline constexpr const char* kSectionSeparator = "|||\n";

} // namespace fuzzentry
