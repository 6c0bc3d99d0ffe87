// placeholder: being written (links, does nothing)
#include "WebPost.h"
#include <QNetworkAccessManager>
namespace tarvik {
TWebPostItems::TWebPostItems(TWebPost *owner) : m_owner(owner) {}
void TWebPostItems::Clear() { m_items.clear(); }
TWebPostItem &TWebPostItems::Add() { m_items.emplace_back(); return m_items.back(); }
int TWebPostItems::Count() const { return int(m_items.size()); }
TWebPostItem &TWebPostItems::operator[](int i) { return m_items.at(std::size_t(i)); }
const TWebPostItem &TWebPostItems::operator[](int i) const { return m_items.at(std::size_t(i)); }
TWebPost *TWebPostItems::Owner() const { return m_owner; }
TWebPostItems &TWebPostItems::operator=(const TWebPostItems &o) { m_items = o.m_items; return *this; }
TWebPost::TWebPost(QObject *parent) : QObject(parent), m_items(this) {}
TWebPost::~TWebPost() = default;
TWebPostItems &TWebPost::Items() { return m_items; }
const TWebPostItems &TWebPost::Items() const { return m_items; }
void TWebPost::setItems(const TWebPostItems &items) { m_items = items; }
const std::string &TWebPost::Response() const { return m_response; }
bool TWebPost::Post() { return false; }
bool TWebPost::Posting() const { return false; }
void TWebPost::Abort() {}
void TWebPost::SaveToFile(const std::string &) const {}
std::string TWebPost::EncodeBody(const TWebPostItems &) { return {}; }
}
