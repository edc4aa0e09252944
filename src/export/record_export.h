// The test records as a spreadsheet workbook (.xlsx): a header row, two rows per record (the D
// side above the U side) with the texts and status colours of the record views, thin borders, and
// a summary block (total, good, bad, yield) below the records. Every value is written as text.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/record_file.h"
#include "core/result_text.h"

namespace kq {

// Widths of the sheet's columns 1..22, in character units (widths of the digit 0 of the default
// font), as the operators' sheets have always had them.
inline constexpr std::array<double, kRecordColumnCount> kExportColumnWidths = {
    4.5,  6.13, 12.63, 12.63, 6,  6,     10.13, 10.13, 4.5,  4.5,  9,
    6.13, 3.88, 6.13,  6.13,  11, 13.25, 13.25, 6.13,  6.13, 6.13, 13.25};

// A sheet has 1 048 576 rows: the header, two rows per record, an empty row and four summary rows.
inline constexpr size_t kMaxExportRecords = (1048576 - 6) / 2;

// The name a workbook is really written under: an .xlsx file, whatever name was chosen. The old
// ".xls" becomes ".xlsx" (in any letter case); any other ending keeps its place and gets ".xlsx"
// behind it.
std::filesystem::path WorkbookPath(const std::filesystem::path& chosen);

// Writes all records of `store` as a workbook at `path`: record k (from 0) in rows 2k + 2 (D side)
// and 2k + 3 (U side), its number from 0 in column 1, `time_text` of its time in column 22, and
// the summary from row 2n + 3 for n records. The workbook is written under a temporary name in
// the folder of `path` and renamed over it when complete, so a failed export leaves no half file
// (and an existing file unchanged). `decode` converts the byte texts of the records (test file
// name, MSN, ASN) to UTF-8; texts that are still not valid UTF-8 get U+FFFD for the bad bytes.
// `progress` is called after each record with the number of records written so far.
// Returns an empty text on success, else a UTF-8 message that names the file and the cause.
std::string ExportRecordsXlsx(const RecordStore& store, const std::filesystem::path& path,
                              ByteTextDecoder decode,
                              const std::function<std::string(double ole_time)>& time_text,
                              const std::function<void(size_t done)>& progress = {});

// `text` with every byte that does not belong to a valid UTF-8 sequence (overlong forms,
// surrogates and values above U+10FFFF included) replaced by U+FFFD. The workbook is XML, which a
// stray byte would make unreadable.
std::string ValidUtf8(std::string_view text);

}  // namespace kq
