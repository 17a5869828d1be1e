#include "loadangularview.h"

LoadAngularView::LoadAngularView(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<LoadAngularView*>("LoadAngularView*");
}

void LoadAngularView::loadAngularUIComponent()
{
    emit loadAngularView();
}
