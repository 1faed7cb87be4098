#pragma once

#include <QString>
#include <QStringList>

// The sample questions that the button "随机提问" asks, in order.
const QStringList& sampleQuestions();

// One of the sample questions, each with the same probability; successive calls are independent.
QString random_say();
