/*
 * Builds a tab with a failure line above a scrolled page view and fills both from one rebuild.
 * showResult sets the two parts together, so neither keeps what an earlier rebuild left there.
 */
#include "editor/gui/ResultTab.h"

#include "editor/gui/PageView.h"
#include "editor/PrintDataEditor.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

ResultTab::ResultTab(QWidget* parent)
    : QWidget(parent) {
    m_failure = new QLabel(this);
    m_failure->setObjectName(QStringLiteral("ResultFailure"));
    m_failure->setWordWrap(true);
    m_failure->setStyleSheet(QStringLiteral("color: #b00000; padding: 4px"));
    m_failure->hide();
    auto* box = new QScrollArea(this);
    box->setObjectName(QStringLiteral("ScrollBox2"));
    box->horizontalScrollBar()->setSingleStep(44);
    box->verticalScrollBar()->setSingleStep(39);
    box->setBackgroundRole(QPalette::Base);
    // Made without a parent, because setWidget below hands it to the scroll area, which then owns
    // it.
    Image2 = new PageView;
    Image2->setObjectName(QStringLiteral("Image2"));
    box->setWidget(Image2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_failure);
    layout->addWidget(box);
}

void ResultTab::showResult(const ScriptRebuild& rebuild, const QImage& page) {
    const QString failure = rebuild.resultFailure();
    m_failure->setText(failure);
    m_failure->setVisible(!failure.isEmpty());
    // A null image stands for no page, so `page` is ignored when the rebuild does not show one.
    Image2->showPage(rebuild.pageShown() ? page : QImage(), rebuild.render.pageHeight);
}

QImage ResultTab::pageImage() const {
    return Image2->pageImage();
}
