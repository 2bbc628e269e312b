/*
 * Turns numeric error codes into fixed German message texts. Two constant tables, one for the
 * dial-up codes from 600 up and one for system codes below 600, are searched by the same binary
 * search, and each public function binds that search to one table. No code stands in both tables,
 * so a caller that doesn't know the kind of a code can ask both functions in either order and gets
 * at most one text. Nothing is built or changed at run time, so the functions keep no state and
 * can be called from several threads at once.
 */
#include "platform/ras/ras_errors.h"

#include <algorithm>
#include <iterator>

namespace {

// One row of a table. It holds only a number and a pointer, so both tables can be constexpr and
// need no setup before the first lookup.
struct ErrorText {
  // The search key. Rows must stand in ascending order of this value: a row put in the wrong place
  // can hide itself or its neighbours from the binary search, and nothing checks the order when
  // the program is built.
  DWORD code;
  // Points to a string literal, which lives as long as the program. The pointer handed out by the
  // lookup may therefore be kept, and must not be freed or written to.
  const char* text;
};

// Sorted by code.
constexpr ErrorText kTexts[] = {
    {600, "Ein Vorgang ist noch nicht abgeschlossen."},
    {601, "Es wurde ein ungültiges Port-Handle gefunden."},
    {602, "Der angegebene Port ist bereits geöffnet."},
    {603, "Der Puffer des Aufrufers ist zu klein."},
    {604, "Es wurden falsche Informationen angegeben."},
    {605, "Die Portinformationen können nicht festgelegt werden."},
    {606, "Der angegebene Port ist nicht verbunden."},
    {607, "Es wurde ein ungültiges Ereignis gefunden."},
    {608, "Ein nicht vorhandenes Gerät wurde angegeben."},
    {609, "Ein nicht vorhandener Gerätetyp wurde angegeben."},
    {610, "Es wurde ein ungültiger Puffer angegeben."},
    {611, "Eine nicht verfügbare Route wurde angegeben."},
    {612, "Eine nicht zugewiesene Route wurde angegeben."},
    {613, "Es wurde eine ungültige Komprimierung angegeben."},
    {614, "Es sind nicht genügend Puffer verfügbar."},
    {615, "Der angegebene Port wurde nicht gefunden."},
    {616, "Eine asynchrone Anforderung steht noch aus."},
    {617, "Die Verbindung wird bereits getrennt."},
    {618, "Der angegebene Port ist nicht geöffnet."},
    {619,
     "Die Verbindung mit dem Remotecomputer konnte nicht hergestellt werden, der Port wurde "
     "getrennt."},
    {620, "Es wurden keine Endpunkte gefunden."},
    {621, "Die Telefonbuchdatei kann nicht geöffnet werden."},
    {622, "Die Telefonbuchdatei kann nicht geladen werden."},
    {623, "Der Telefonbucheintrag für diese Verbindung wurde nicht gefunden."},
    {624, "Die Telefonbuchdatei kann nicht aktualisiert werden."},
    {625, "Das Telefonbuch enthält ungültige Informationen."},
    {626, "Eine Zeichenfolge kann nicht geladen werden."},
    {627, "Ein Schlüssel wurde nicht gefunden."},
    {628, "Die Verbindung wurde beendet."},
    {629, "Die Verbindung wurde vom Remotecomputer beendet."},
    {630, "Das Modem (oder ein anderes Gerät) wurde aufgrund eines Hardwarefehlers getrennt."},
    {631, "Die Verbindung wurde vom Benutzer getrennt."},
    {632, "Es wurde eine ungültige Strukturgröße gefunden."},
    {633,
     "Das Modem (oder ein anderes Gerät) wird bereits verwendet oder ist nicht richtig "
     "konfiguriert."},
    {634, "Der Computer konnte im Remotenetzwerk nicht registriert werden."},
    {635, "Es ist ein unbekannter Fehler aufgetreten."},
    {636, "Das an den Port angeschlossene Gerät ist nicht das erwartete Gerät."},
    {637, "Eine nicht konvertierbare Zeichenfolge wurde gefunden."},
    {638, "Für die Anforderung ist eine Zeitüberschreitung aufgetreten."},
    {645, "Interner Authentifizierungsfehler."},
    {646, "Das Konto darf sich zu dieser Tageszeit nicht anmelden."},
    {647, "Das Konto ist deaktiviert."},
    {648, "Das Kennwort für dieses Konto ist abgelaufen."},
    // pppd refuses a user who may not dial: on this system that right is the
    // membership of the group "dip" (and "dialout" for a serial device).
    {649,
     "Das Konto verfügt nicht über die Berechtigung für Einwählverbindungen. Der Benutzer muss "
     "Mitglied der Gruppe \"dip\" sein, für ein Modem oder einen ISDN-Adapter an einer seriellen "
     "Schnittstelle auch der Gruppe \"dialout\"."},
    {650, "Der RAS-Server antwortet nicht."},
    {651, "Das Modem (oder ein anderes Gerät) hat einen Fehler gemeldet."},
    {652, "Vom Modem (oder einem anderen Gerät) wurde eine unbekannte Antwort empfangen."},
    {663, "Der Gerätetyp ist unbekannt."},
    {666, "Das Modem (oder ein anderes Gerät) ist nicht betriebsbereit."},
    {668, "Die Verbindung wurde beendet."},
    {676, "Die Leitung ist besetzt."},
    {677, "Eine Person anstelle eines Modems (oder eines anderen Geräts) hat geantwortet."},
    {678, "Der Remotecomputer hat nicht geantwortet."},
    {679, "Es wurde kein Trägersignal erkannt."},
    {680, "Es ist kein Wählton vorhanden."},
    {691,
     "Der Zugriff wurde verweigert, weil der Benutzername bzw. das Kennwort in der Domäne ungültig "
     "ist."},
    {692, "Im Modem (oder einem anderen Gerät) ist ein Hardwarefehler aufgetreten."},
    {711, "Der RAS-Verbindungs-Manager konnte nicht gestartet werden."},
    {713, "Es sind keine aktiven ISDN-Leitungen verfügbar."},
    {714, "Es sind keine ISDN-Kanäle für den Anruf verfügbar."},
    {715, "Aufgrund der schlechten Leitungsqualität sind zu viele Fehler aufgetreten."},
    {718, "Für die Antwort des Remotecomputers ist eine Zeitüberschreitung aufgetreten."},
    {719, "Die Verbindung wurde vom Remotecomputer beendet (PPP)."},
    {720, "Es wurden keine gemeinsamen PPP-Steuerungsprotokolle ausgehandelt."},
    {721, "Der Remotecomputer hat nicht geantwortet (PPP)."},
    {722, "Vom Remotecomputer wurden ungültige Daten empfangen."},
    {723, "Die Rufnummer ist einschließlich Präfix und Suffix zu lang."},
    {730, "Die Projektion ist noch nicht abgeschlossen."},
    {732, "Die PPP-Aushandlung konvergiert nicht."},
    {733, "Das PPP-Steuerungsprotokoll wurde abgelehnt."},
    {734, "Das PPP-Verbindungssteuerungsprotokoll wurde beendet."},
    {735, "Die angeforderte Adresse wurde vom Server abgelehnt."},
    {736, "Das Steuerungsprotokoll wurde vom Remotecomputer beendet."},
    {737, "Es wurde eine Schleife erkannt."},
    {738, "Der Server hat keine Adresse zugewiesen."},
    {742, "Der Remotecomputer unterstützt den erforderlichen Datenverschlüsselungstyp nicht."},
    {743, "Der Remoteserver erfordert Verschlüsselung."},
    {749, "Die Rufnummer enthält ungültige Zeichen."},
    {752, "Im Skript wurde ein Syntaxfehler gefunden."},
    {753,
     "Die Verbindung konnte nicht getrennt werden, weil sie von einem Multiprotokollrouter "
     "erstellt wurde."},
    {755, "Der benutzerdefinierte Wählvorgang konnte nicht ausgeführt werden."},
    {756, "Diese Verbindung wird bereits gewählt."},
    {757, "Die RAS-Dienste konnten nicht automatisch gestartet werden."},
    {769, "Das angegebene Ziel ist nicht erreichbar."},
    {770, "Der Remotecomputer hat den Verbindungsversuch abgelehnt."},
    {771, "Der Verbindungsversuch ist fehlgeschlagen, weil das Netzwerk ausgelastet ist."},
    {781,
     "Der Verschlüsselungsversuch ist fehlgeschlagen, weil kein gültiges Zertifikat gefunden "
     "wurde."},
};

// The system's messages (below 600), sorted by code.
constexpr ErrorText kSystemTexts[] = {
    {0, "Der Vorgang wurde erfolgreich beendet."},
    {1, "Unzulässige Funktion."},
    {2, "Das System kann die angegebene Datei nicht finden."},
    {3, "Das System kann den angegebenen Pfad nicht finden."},
    {4, "Das System kann die Datei nicht öffnen."},
    {5, "Zugriff verweigert"},
    {6, "Das Handle ist ungültig."},
    {8, "Nicht genügend Speicher verfügbar, um diesen Befehl zu verarbeiten."},
    {13, "Die Daten sind unzulässig."},
    {21, "Das Gerät ist nicht bereit."},
    {29, "Das System kann nicht auf das angegebene Gerät schreiben."},
    {30, "Das System kann nicht von dem angegebenen Gerät lesen."},
    {31, "Ein an das System angeschlossenes Gerät funktioniert nicht."},
    {50, "Die Anforderung wird nicht unterstützt."},
    {87, "Falscher Parameter."},
    {122, "Der an einen Systemaufruf übergebene Datenbereich ist zu klein."},
    {183, "Eine Datei kann nicht erstellt werden, wenn sie bereits vorhanden ist."},
    {234, "Weitere Daten sind verfügbar."},
    {259, "Es sind keine weiteren Daten vorhanden."},
};

// Takes the table by reference to an array, so its length N is deduced from the argument and new
// rows need no count to be adjusted. A plain pointer parameter would lose the length that std::end
// needs.
template <size_t N>
const char* Lookup(const ErrorText (&table)[N], DWORD code) {
  // Finds the first row whose code is not less than the wanted one, which is not yet a match. In
  // the dial-up table 640 falls into the gap between 638 and 645, so the search stops at the row
  // of 645; 691 stops at its own row.
  auto it = std::lower_bound(std::begin(table), std::end(table), code,
                             [](const ErrorText& t, DWORD c) { return t.code < c; });
  // The end test must come first, because a code above the last row, such as 800 in the dial-up
  // table, leaves the iterator past the array, where it must not be dereferenced. The comparison
  // of the codes then turns a gap into null: for 640 the row found holds 645, so there is no text.
  return it != std::end(table) && it->code == code ? it->text : nullptr;
}

}  // namespace

// Codes from 600 up lie past the last row, 259, and give null like codes in a gap, such as 7. Code
// 0 has a row of its own, so success yields a text and not null.
const char* SystemErrorText(DWORD code) { return Lookup(kSystemTexts, code); }

// A system code such as 5 is below the first row. The search then stops at 600, the codes differ,
// and the result is null; there is no fallback to the system table here. Callers must test for
// null before they build a string from the result.
const char* RasErrorText(DWORD code) { return Lookup(kTexts, code); }
