// What a host includes to use libqzstream.so.
//
// Calling order: load the library; InitDllGlobalData(dbPath), optionally
// InitDllDVRMontionVideo; CFactoryManager::GetFactoryManager() and
// InitFactoryManager() once; per client Create..., setters, InitClient,
// [OnValidateUser], OnConnect, OnRun, OnPlay, OnStop, Free...; unload.
#pragma once

#include "Client.h"
#include "Factory.h"
#include "FactoryManager.h"
#include "HostMessages.h"
#include "Mp4FileStreamClient.h"
#include "Mp4PlaybackClient.h"
#include "Mp4StreamClient.h"
#include "PlaybackClient.h"
#include "QZCamStreamClient.h"
#include "QZExport.h"
#include "StreamClient.h"
#include "StreamRecords.h"

class CDVRMontionVideo;

// Starts the sockets and opens the schedule database at `dbPath` (UTF-8;
// created when missing). 1 on success; 0 when either fails, also for a null
// or empty path and a file that is no sound SQLite database (the debug
// output says why). A database without a `schedule` table opens (1; the
// debug output says so) and every schedule reads 'N'. A second call opens
// its database in place of the first; one that fails keeps the first.
QZ_API int InitDllGlobalData(const char* dbPath);
// Registers the host's motion video window (null switches it off); the window
// stays the host's. Returns 1. Call before starting clients; register null
// again (and stop the clients) before destroying the window.
QZ_API int InitDllDVRMontionVideo(CDVRMontionVideo* window);
