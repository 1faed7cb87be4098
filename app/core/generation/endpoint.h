#pragma once

// Where a question is asked, and so how its reply streams: the generate endpoint answers one
// prompt ("response" in each line), the chat endpoint the next turn of a conversation ("message"
// in each line).
enum class Endpoint { Generate, Chat };
