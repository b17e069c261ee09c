#include "Mp4FileStreamClient.h"

#include "client/TextField.h"

CMp4FileStreamClient::CMp4FileStreamClient() : m_szFilePath{}, m_bPlayOver(0) {}

CMp4FileStreamClient::~CMp4FileStreamClient() = default;

_SERVER_TYPE CMp4FileStreamClient::GetClientType() { return QZCAM_SERVER; }

void CMp4FileStreamClient::SetMp4FilePath(const char* path) { CopyTextField(m_szFilePath, path); }
char* CMp4FileStreamClient::GetFilePath() { return m_szFilePath; }
int CMp4FileStreamClient::IsPlayOver() { return m_bPlayOver; }

// Not built yet: each gives its failure result and changes nothing.
int CMp4FileStreamClient::OnConnect() { return 0; }
void CMp4FileStreamClient::ServerClosed() {}
void CMp4FileStreamClient::GetFileName(const char* path, unsigned short* name) {}
