/*
 * Names a run's state twice, in Chinese for display and as fixed English words. Both methods
 * settle the states that need no outcome first, and only an Ended run goes on to the switch over
 * `end`, whose default value would otherwise read as completed. The return after it serves values
 * outside the enumerators.
 */
#include "generation/sweeprun.h"

#include "json/servertext.h"

using namespace Qt::StringLiterals;

QString SweepRun::stateText() const
{
    switch (state) {
    case State::Waiting:
        return u"等待中"_s;
    case State::Loading:
        return u"加载中"_s;
    case State::Generating:
        return u"生成中"_s;
    case State::Ended:
        break;
    case State::NotRun:
        return u"未运行"_s;
    }
    switch (end) {
    case RunEnd::Completed:
        return u"完成"_s;
    case RunEnd::Failed:
        return u"失败: "_s + ServerText::line(failure.reason());
    case RunEnd::Stopped:
        return u"已停止"_s;
    }
    return {};
}

const char* SweepRun::stateName() const
{
    switch (state) {
    case State::Waiting:
        return "waiting";
    case State::Loading:
        return "loading";
    case State::Generating:
        return "generating";
    case State::Ended:
        break;
    case State::NotRun:
        return "not_run";
    }
    switch (end) {
    case RunEnd::Completed:
        return "completed";
    case RunEnd::Failed:
        return "failed";
    case RunEnd::Stopped:
        return "stopped";
    }
    return "";
}
