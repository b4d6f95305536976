import re
root='/work/wt/rec/'
p=root+'application/app/qx_new_filelist.cpp'; s=open(p).read()
s=s.replace('#include "app/qx_devices.h"\n','#include "app/qx_devices.h"\n#include "app/qx_kvd_audio.h"\n#include "app/qx_spotting_files.h"\n')
old=s[s.index('QCoro::Task<> Tovik_FileList::openLeaf(TreeNodePtr leaf)'):s.index('QCoro::Task<> Tovik_FileList::batchdelfile()')]
new='''QCoro::Task<> Tovik_FileList::openLeaf(TreeNodePtr leaf)
{
    Navigator *navigator = Navigator::of(this);
    if (!leaf || !navigator)
        co_return;
    QPointer<Tovik_FileList> self(this);
    QWidget *page = nullptr;
    if (leaf->devtype == QLatin1String("KVD"))
        page = new Tovik_KVD_AudioPlayer(m_api, QStringLiteral("APP"), leaf);
    else if (leaf->devtype == QLatin1String("SPOTTING"))
        page = new Tovik_Spotting_study_history(leaf, m_devtype);
    if (!page)
        co_return;
    m_opened = page;
    co_await navigator->push(page);
    if (!self)
        co_return;
    // the page may have written a title or a transcript into the leaf
    m_treeController->notifyListeners();
}

'''
s=s.replace(old,new)
open(p,'w').write(s)
p=root+'application/app/qx_devices.cpp'; s=open(p).read()
s=s.replace('#include "app/qx_chat_widgets.h"\n','#include "app/qx_chat_widgets.h"\n#include "app/qx_spotting_pen.h"\n')
old=s[s.index('QCoro::Task<> Tovik_Devices::openSpottingPen(QString id, QString name)'):s.index('QWidget *Tovik_Devices::_kvdinfo(int index)')]
new='''QCoro::Task<> Tovik_Devices::openSpottingPen(QString id, QString name)
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator)
        co_return;
    QPointer<Tovik_Devices> self(this);
    auto *page = new Tovik_Spotting_Pen(m_api, id, name);
    const QVariant result = co_await navigator->push(page);
    // true: the pen was deleted there
    if (self && result.toBool())
        init();
}

'''
s=s.replace(old,new)
open(p,'w').write(s)
