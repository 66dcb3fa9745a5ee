// A scratch stream for writers that collect data before they know where it goes (the pages of
// a PDF or DCX document, written out when the document ends).
#pragma once

#include <memory>

class TStream;

// An unnamed temporary file (removed at once, so it goes away with the descriptor), or a
// memory stream when no temporary file can be made. A write into the file that falls short is
// noted with the temporary folder for IETakeFileWriteFailure.
std::unique_ptr<TStream> IECreateSpoolStream();
