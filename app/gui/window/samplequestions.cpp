/*
 * Holds a fixed list of questions, built on the first call and shared by reference, and draws one
 * at random.
 */
#include "window/samplequestions.h"

#include <QRandomGenerator>

using namespace Qt::StringLiterals;

const QStringList& sampleQuestions()
{
    static const QStringList questions {
        u"你是谁"_s,
        u"1+1等于几"_s,
        u"你能讲个笑话吗"_s,
        u"给我来个有趣的故事吧"_s,
        u"你能描述一下你最喜欢的电影吗"_s,
        u"你能告诉我一个有趣的事实吗"_s,
        u"你能写一段诗吗"_s,
        u"你能创作一段音乐吗"_s,
        u"你能画一幅画吗"_s,
        u"你能推荐一部好书吗"_s,
        u"你能给我来个有趣的谜语吗"_s,
    };
    return questions;
}

QString random_say()
{
    const QStringList& questions = sampleQuestions();
    // The bound is exclusive: 11 questions give the indices 0 to 10.
    return questions.at(QRandomGenerator::global()->bounded(qsizetype(questions.size())));
}
