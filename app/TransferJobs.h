// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The jobs that fill the card browser and move saves between the card and the PC database. Each
// runs on a worker thread of its own, with the browser it works on; it asks its questions from
// that thread and reports to the main window with its messages. It changes no widget itself.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "transfer/TransferCore.h"

class CCardTree;
class CPcTree;
class FolderNode;

// Keep a second job of the same kind from starting.
extern std::atomic<bool> g_addToCardIdle;
extern std::atomic<bool> g_deleteFromCardIdle;
extern std::atomic<bool> g_pcAddActive;

int CardReadJob(CCardTree& b);
int AddToCardJob(CCardTree& b, std::vector<std::filesystem::path> paths);
int DeleteFromCardJob(CCardTree& b);
int AddToPcJob(CPcTree& c, std::vector<std::filesystem::path> paths, FolderNode* target);
int DeleteFromPcJob(CPcTree& c);
