// Printers that are not a device file: a raw network printer, a command
// that takes the printer stream on its input, and the standard output.
#pragma once

#include <memory>
#include <string>

#include "platform/out_stream.h"

namespace gelvane {

// Opens the printer that GELVANE_PRINTER names (printer):
//   socket://HOST[:PORT]  a raw AppSocket/JetDirect printer, port 9100 by
//                         default (HOST may be [IPv6]);
//   ipp://, ipps://       an IPP printer, sent jobs in language (the MIME
//                         type of the printer language, "" for one no IPP
//                         printer lists) or as their pages;
//   |COMMAND              the stream is piped into /bin/sh -c COMMAND;
//   anything else         a device path, as open_printer_device opens it.
// Every failure to open is fatal, naming the destination ("Cannot open
// printer device %s." for a device). Bytes reach all of them untranslated.
std::unique_ptr<out_stream> open_printer(const std::string& printer, const std::string& language = "");

// The /o name that stands for the standard output.
inline bool is_standard_output(const std::string& name) { return name == "-"; }

// The standard output as the output file: in text mode unless binary, left
// open when the stream is closed, a failed write fatal like a file's.
std::unique_ptr<out_stream> open_standard_output(bool binary);

}  // namespace gelvane
