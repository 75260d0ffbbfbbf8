#pragma once
// Reports of the archive code. Texts come from the string table by key; a key the table lacks
// (a tool run outside the game folder) falls back to a built-in English text with the same
// arguments, so a report never loses its meaning.
#include "core/report_error.h"

const char* CpkText(const char* key);

template <class... A> void ReportCpkError(const char* key, const A&... args) {
    ReportError(CpkText(key), args...);
}
