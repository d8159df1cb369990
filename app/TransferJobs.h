#pragma once
// The jobs that fill the card browser and move saves between the card and the PC database. Each
// runs on a worker thread of its own, with the browser it works on; it asks its questions from
// that thread and reports to the main window with its messages. It changes no widget itself.
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "saves/SaveFormat.h"

class CCardTree;
class CPcTree;
class FolderNode;

// Keep a second job of the same kind from starting.
extern std::atomic<bool> g_addToCardIdle;
extern std::atomic<bool> g_deleteFromCardIdle;
extern std::atomic<bool> g_pcAddActive;

inline constexpr wchar_t kCardBusyText[] = L"The files will not be dropped as the card is currently busy";
inline constexpr wchar_t kConvertOneText[] =
    L"This file is not in the GameCube save format. \n\r Would you you like to convert this file?";
inline constexpr wchar_t kConvertManyText[] =
    L"One or more of the files to be added to the PC Database are not in the GameCube save format. \n\r "
    L"Would you you like to convert these files?";
inline constexpr wchar_t kTransferAbortedText[] = L"An error occured transferring files, process aborted";

// "The save %s already exists, would you like to overwrite the current entry?"
std::wstring CardOverwriteQuestion(const std::wstring& longName);

// Progress of item i of n, truncated toward zero.
int PercentOf(unsigned i, unsigned n);

// Copies source to dest through a temporary file beside dest, so that a failed copy leaves no
// half file; the error's text when it fails.
bool CopySaveFile(const std::filesystem::path& source, const std::filesystem::path& dest,
                  std::wstring& error);

// A file name ending in the format's extension (".sav" for a foreign file), as the PC database
// lists it.
std::filesystem::path WithSaveExtension(const std::filesystem::path& name, SaveFormat format);
// The same for ".sav".
std::filesystem::path WithSavExtension(const std::filesystem::path& name);

int CardReadJob(CCardTree& b);
int AddToCardJob(CCardTree& b, std::vector<std::filesystem::path> paths);
int DeleteFromCardJob(CCardTree& b);
int AddToPcJob(CPcTree& c, std::vector<std::filesystem::path> paths, FolderNode* target);
int DeleteFromPcJob(CPcTree& c);
