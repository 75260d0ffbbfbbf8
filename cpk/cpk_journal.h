#pragma once
// The rollback journal of an archive: a copy of its header and item table as they were before a
// writing session began, kept in "<archive>.journal" beside it until the session's changes are
// on the disk.
//
// Protocol (CPK uses it; nothing else needs to know):
//  1. Before the first write of a session, WriteCpkJournal copies the header and table from the
//     archive file, syncs the archive, then the journal, then the folder.
//  2. During the session no byte that the journaled table uses is written: new item bytes go to
//     regions that were free in the journaled table or past its end (see CPK::FindFreeSpace).
//  3. At the end (CPK::Commit) the archive is synced and the journal deleted (folder synced).
//  4. On the next open, RestoreCpkJournal puts a complete journal back (header, table, file
//     size), syncs and deletes it; a journal that fails its checksum was cut short before the
//     archive was touched and is only deleted.
#include <string>

#include "platform/file.h"

std::string CpkJournalPath(const std::string& archive_path);

// Step 1. False (reported) when the journal cannot be made durable; the archive is unchanged.
bool WriteCpkJournal(const std::string& archive_path, platform::File& archive);

// Step 4. True when there was nothing to restore or the restore is on the disk; false (reported)
// when a complete journal could not be applied (it is kept for the next attempt).
bool RestoreCpkJournal(const std::string& archive_path);

// Deletes the journal and syncs the folder; true when no journal remains.
bool DropCpkJournal(const std::string& archive_path);
