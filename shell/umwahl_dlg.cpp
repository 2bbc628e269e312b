/*
 * Looks up the caption and the text of the re-dial question in the text database.
 */
#include "shell/umwahl_dlg.h"

#include "foundation/text_db_client.h"

std::string UmwahlDlgCaption() { return GetDBText(78, 3); }
std::string UmwahlDlgText() { return GetDBText(78, 2); }
