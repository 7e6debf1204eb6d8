#pragma once
// The checker's middle player: someone who has read the tutorial and knows that a run of three
// costs points while a run of four or more earns them, but looks no further than the obvious.
// One swap per turn:
//
// 1. the swap worth most among those that make a run of four or more, when there is one;
// 2. otherwise a swap that makes no run and lets one of the two pieces it moved make a run of
//    four or more with its next swap (a piece two steps from where it completes four); set-ups
//    that need any other piece are not seen;
// 3. otherwise the swap that makes a run and costs least;
// 4. on a board with no matching swap at all, a swap that makes no run.
// It sees the board as the expert does (Bot.h) and values runs the same way, collectable kind
// included; ties are broken by the bot's own generator.

#include "Board.h"
#include "Bot.h"

namespace levelcheck {

BotChoice chooseMiddleMove(LightBoard& board, const BotView& view, BotRandom& random);

}  // namespace levelcheck
