// The program's string table, compiled in from resources/string_table.txt (see
// tools/string_table_gen.cpp). Texts are UTF-8. The text database
// (foundation/text_db_client.h) addresses them by directory and text number.
#pragma once

// Number of indexes: the highest index of the table plus one.
int StringTableSize();
// The text at index, or nullptr when the index is unused or out of range.
const char* StringTableEntry(int index);
