#include "Mp4FileStreamClient.h"

#include "client/TextField.h"

CMp4FileStreamClient::CMp4FileStreamClient() : m_szFilePath{}, m_bPlayOver(0) {}

CMp4FileStreamClient::~CMp4FileStreamClient() = default;

_SERVER_TYPE CMp4FileStreamClient::GetClientType() { return QZCAM_SERVER; }

void CMp4FileStreamClient::SetMp4FilePath(const char* path) { CopyTextField(m_szFilePath, path); }
char* CMp4FileStreamClient::GetFilePath() { return m_szFilePath; }
int CMp4FileStreamClient::IsPlayOver() { return m_bPlayOver; }
