// The program's window messages: WM_USER + n, one table for every subsystem,
// so that a number is never given twice.
#pragma once
#include "platform/messages/messages.h"

constexpr UINT WM_DIALER_CONNSTATUS = WM_USER + 1;  // 1025 a connection's status text changed
constexpr UINT WM_DIALER_CONNSTATE =
    WM_USER + 2;  // 1026 a connection's state (wParam state, lParam id)
constexpr UINT WM_DIALER_CTRLTIMER = WM_USER + 4;     // 1028 the controller's one-second tick
constexpr UINT WM_DIALER_CTRLFLAGS = WM_USER + 6;     // 1030 the controller's state bits
constexpr UINT WM_DIALER_CONNLIST = WM_USER + 7;      // 1031 the connection list changed
constexpr UINT WM_DIALER_ONLINESTATUS = WM_USER + 9;  // 1033 a status text of the online handler
constexpr UINT WM_DIALER_ONLINECMD = WM_USER + 10;    // 1034 a command of the online handler
constexpr UINT WM_DIALER_CTRLSTATE =
    WM_USER + 13;  // 1037 the state of the program's own connection
constexpr UINT WM_DIALER_TARIFFCHANGE =
    WM_USER + 14;  // 1038 the one-shot tick at the next tariff change
constexpr UINT WM_DIALER_CONNSUMMARY = WM_USER + 15;  // 1039 summary of other programs' connections
constexpr UINT WM_DIALER_USERNAME = WM_USER + 18;     // 1042 the user name to show
constexpr UINT WM_DIALER_TRAFFICTICK = WM_USER + 19;  // 1043 the main window's traffic tick
constexpr UINT WM_DIALER_COMPRESSION =
    WM_USER + 20;                                 // 1044 the software-compression watcher's state
constexpr UINT WM_DIALER_NEWCONN = WM_USER + 21;  // 1045 a connection was added (wParam its id)
constexpr UINT WM_DIALER_LEDTICK = WM_USER + 22;  // 1046 the main window's animation tick
constexpr UINT WM_DIALER_DELAYEDMIN = WM_USER + 23;  // 1047 the main window's delayed minimise
constexpr UINT WM_DIALER_STATUS = WM_USER + 24;      // 1048 a status text of the dialer object
constexpr UINT WM_DIALER_MINIMIZE = WM_USER + 25;    // 1049 the dialer object asks to minimise
constexpr UINT WM_DIALER_CMDDONE = WM_USER + 26;     // 1050 a connector command has run
constexpr UINT WM_DIALER_MAILSTATE = WM_USER + 27;   // 1051 mail state and number of mails
constexpr UINT WM_DIALER_DIAL = WM_USER + 28;        // 1052
constexpr UINT WM_DIALER_HANGUP = WM_USER + 29;      // 1053
constexpr UINT WM_DIALER_MAILTIMER = WM_USER + 30;   // 1054 the mail check handler's interval tick
constexpr UINT WM_DIALER_QUIT = WM_USER + 31;        // 1055 quit request to the main window
constexpr UINT WM_DIALER_TRENNEN = WM_USER + 888;  // 1912 the disconnect dialog starts its hang-up
constexpr UINT WM_DIALER_SHOWINSTANCE = 0x503;  // a second start asks to show the running instance
constexpr UINT WM_DIALER_CLOSEALL = 0x505;      // an outside sender asks every form to close
constexpr UINT WM_DIALER_AUTONEXT = 0x6543;     // the wizards' automatic next page
